// Uploads and downloads between the landed data channel, as a client opens
// it, and the server, over TCP and over the UDP transport.

#include "core/common/channel/loopback_transfer.h"
#include "core/common/channel/transfer_tree.h"
#include "core/common/channel/tributary_header.h"
#include "live_server.h"
#include "support/failure_text.h"

#include <boost/optional/optional_io.hpp>

#include <chrono>

namespace {

using namespace ServerTest;
using ChannelTest::ChannelEnd;
using ChannelTest::WritePatternFile;
using Types::Identifiers::SessionID;
using Types::Identifiers::TransferID;
using Types::IO::ChannelType;
using Types::Network::BandwidthBitsPerSecond;
namespace Channel = Veltrane::Core::Common::Channel;
namespace Filer = Veltrane::Core::Common::Filer;
namespace fs = std::filesystem;

constexpr std::chrono::seconds TransferTimeout(60);

// A small tree of what a transfer meets: an empty file, a file of exactly
// one page, a nested file, an empty folder and a name beyond ASCII.
fs::path MakeTree(const fs::path& root)
{
    const fs::path tree = root / "tree";
    WritePatternFile(tree / "empty.bin", 0, 1);
    WritePatternFile(tree / "page.bin", 4096, 2);
    WritePatternFile(tree / "sub" / "nested" / "data.bin", 100000, 3);
    fs::create_directories(tree / "sub" / "empty folder");
    WritePatternFile(tree / "\xC3\xBCn\xC3\xAF c\xC3\xB8" "d\xC3\xA9.txt", 1234, 4);
    return tree;
}

// The client's side of a transfer's data connection.
std::unique_ptr<ChannelEnd> OpenTributary(ChannelType type, const SessionID& sessionID, const TransferID& transferID,
                                          ChannelEnd::Options options = {})
{
    const Channel::TributaryHeader header(sessionID, transferID);
    if (type == ChannelType::Tcp) {
        Pal::Network::Socket socket;
        socket.Connect("127.0.0.1", TcpDataPort, 5);
        Channel::SendTributaryHeader(socket, header, false);
        return std::make_unique<ChannelEnd>(std::move(socket), std::move(options));
    }
    Pal::Network::UdtSocket socket = Channel::MakeUdtDataSocket(Channel::DefaultUdtMaximumSegmentSize, 0);
    socket.Connect("127.0.0.1", UdpDataPort, 5);
    Channel::SendTributaryHeader(socket, header, false);
    return std::make_unique<ChannelEnd>(std::move(socket), std::move(options));
}

class Transfers : public LiveServerTest {
protected:
    void SetUp() override
    {
        LiveServerTest::SetUp();
        local = host->Root() + "/local";
        fs::create_directories(local);
        connection = std::make_unique<ControlConnection>();
        sessionID = Login(*connection, TestSupport::Alice)->sessionID;
    }
    void TearDown() override
    {
        connection.reset();
        LiveServerTest::TearDown();
    }

    std::unique_ptr<Control::UploadResponse> RequestUpload(const std::vector<Types::IO::RelativeFileInformation>& files,
                                                           ChannelType type,
                                                           boost::optional<BandwidthBitsPerSecond> proposed = {})
    {
        auto request = NewRequest<Control::UploadRequest>();
        request.mountPoint = "Files";
        request.fileInformations = files;
        request.channelType = type;
        request.proposedBandwidthLimit = proposed;
        return connection->Call(Control::WriteUploadRequest(request), Control::ReadUploadResponse);
    }

    // Uploads the tree into the share "Files" and returns the transfer.
    TransferID Upload(const fs::path& tree, ChannelType type)
    {
        std::vector<Types::IO::AbsoluteFileInformation> absolute;
        std::vector<Types::IO::RelativeFileInformation> relative;
        Filer::BuildFileInformationList({tree.string()}, "", true, absolute, relative);
        const auto reply = RequestUpload(relative, type);
        auto sender = OpenTributary(type, sessionID, reply->transferID);
        sender->Open(Channel::NetworkDirection::Send,
                     Filer::WorkUnitList("upload", Types::IO::ApplyResumeData(absolute, reply->resumeDataList)),
                     reply->transferID);
        EXPECT_TRUE(sender->WaitForEnd(TransferTimeout));
        EXPECT_EQ(sender->GetState(), Channel::TransferState::Completed);
        EXPECT_TRUE(host->WaitForCall("Transfer " + reply->transferID.ToString() + " state 3", TransferTimeout));
        return reply->transferID;
    }

    // Downloads the share's "tree" into the local folder "download".
    void Download(ChannelType type)
    {
        auto first = NewRequest<Control::DownloadPart1Request>();
        first.mountPoint = "Files";
        first.paths = {"tree"};
        const auto files =
            connection->Call(Control::WriteDownloadPart1Request(first), Control::ReadDownloadPart1Response)
                ->fileInformations;
        const std::string destination = local + "/download";
        fs::create_directories(destination);
        auto second = NewRequest<Control::DownloadPart2Request>();
        second.mountPoint = "Files";
        second.resumeDataList = Types::IO::CollectResumeData(destination, files);
        second.channelType = type;
        const TransferID transferID =
            connection->Call(Control::WriteDownloadPart2Request(second), Control::ReadDownloadPart2Response)
                ->transferID;
        auto receiver = OpenTributary(type, sessionID, transferID);
        receiver->Open(Channel::NetworkDirection::Receive,
                       Filer::WorkUnitList("download", Filer::MakeAbsoluteFileInformationsWithResumeOffset(
                                                           destination, Types::IO::ApplyResumeData(
                                                                            files, second.resumeDataList))),
                       transferID);
        EXPECT_TRUE(receiver->WaitForEnd(TransferTimeout));
        EXPECT_EQ(receiver->GetState(), Channel::TransferState::Completed);

        auto third = NewRequest<Control::DownloadPart3Request>();
        third.transferID = transferID;
        third.transferState = static_cast<std::int32_t>(Channel::TransferState::Completed);
        third.numberOfFilesDownloaded = static_cast<std::int32_t>(files.size());
        connection->Call(Control::WriteDownloadPart3Request(third), Control::ReadDownloadPart3Response);
        EXPECT_EQ(host->CountCalls("Transfer " + transferID.ToString() + " state 3 files " +
                                   std::to_string(files.size())),
                  1u);
    }

    std::string local;
    std::unique_ptr<ControlConnection> connection;
    SessionID sessionID;
};

class TransferEachChannel : public Transfers, public ::testing::WithParamInterface<ChannelType> {};

TEST_P(TransferEachChannel, UploadsATreeByteForByte)
{
    const fs::path tree = MakeTree(local);
    Upload(tree, GetParam());
    ChannelTest::ExpectSameTree(tree, host->SharePath("Files") + "/tree");
    EXPECT_TRUE(ChannelTest::PartFilesBelow(host->SharePath("Files")).empty());
    EXPECT_EQ(host->CountCalls("WriteTransferStart"), 1u);
}

TEST_P(TransferEachChannel, DownloadsATreeByteForByte)
{
    const fs::path tree = MakeTree(host->SharePath("Files"));
    Download(GetParam());
    ChannelTest::ExpectSameTree(tree, local + "/download/tree");
    EXPECT_TRUE(ChannelTest::PartFilesBelow(local + "/download").empty());
}

INSTANTIATE_TEST_SUITE_P(Channels, TransferEachChannel, ::testing::Values(ChannelType::Tcp, ChannelType::Udp),
                         [](const auto& info) { return info.param == ChannelType::Tcp ? "Tcp" : "Udp"; });

TEST_F(Transfers, ResumesFromThePartFileRoundedDownToAPage)
{
    const fs::path tree = MakeTree(local);
    const std::string part = host->SharePath("Files") + "/tree/sub/nested/data.bin.veltrane_part";
    fs::create_directories(fs::path(part).parent_path());
    fs::copy_file(tree / "sub" / "nested" / "data.bin", part);
    fs::resize_file(part, 10000);

    std::vector<Types::IO::AbsoluteFileInformation> absolute;
    std::vector<Types::IO::RelativeFileInformation> relative;
    Filer::BuildFileInformationList({tree.string()}, "", true, absolute, relative);
    const auto reply = RequestUpload(relative, ChannelType::Tcp);
    ASSERT_EQ(reply->resumeDataList.size(), 1u);
    EXPECT_EQ(relative.at(static_cast<std::size_t>(reply->resumeDataList[0].index)).GetPath(),
              "tree/sub/nested/data.bin");
    EXPECT_EQ(reply->resumeDataList[0].resumeOffset, 8192);
    EXPECT_EQ(reply->negotiatedBandwidthLimit, boost::none);

    auto sender = OpenTributary(ChannelType::Tcp, sessionID, reply->transferID);
    sender->Open(Channel::NetworkDirection::Send,
                 Filer::WorkUnitList("resume", Types::IO::ApplyResumeData(absolute, reply->resumeDataList)),
                 reply->transferID);
    ASSERT_TRUE(host->WaitForCall("Transfer " + reply->transferID.ToString() + " state 3", TransferTimeout));
    ChannelTest::ExpectSameTree(tree, host->SharePath("Files") + "/tree");
}

TEST_F(Transfers, CancelEndsTheTransferWithoutAFinishedFile)
{
    WritePatternFile(local + "/big.bin", 4 * ChannelTest::MiB, 9);
    std::vector<Types::IO::AbsoluteFileInformation> absolute;
    std::vector<Types::IO::RelativeFileInformation> relative;
    Filer::BuildFileInformationList({local + "/big.bin"}, "", true, absolute, relative);
    // Slow enough to be cancelled on the way.
    const auto reply = RequestUpload(relative, ChannelType::Tcp, BandwidthBitsPerSecond(4000000));
    ASSERT_EQ(reply->negotiatedBandwidthLimit, BandwidthBitsPerSecond(4000000));
    // The sending end keeps to the negotiated limit, as the client does.
    ChannelEnd::Options limited;
    limited.limit = reply->negotiatedBandwidthLimit;
    auto sender = OpenTributary(ChannelType::Tcp, sessionID, reply->transferID, std::move(limited));
    sender->Open(Channel::NetworkDirection::Send, Filer::WorkUnitList("cancel", Types::IO::ApplyResumeData(absolute, {})),
                 reply->transferID);

    // Once the server runs it: a cancel before the data connection arrived
    // leaves nothing to report.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (connection->Call(Control::WriteOverallStatusRequest(NewRequest<Control::OverallStatusRequest>()),
                            Control::ReadOverallStatusResponse)
                   ->overallStatus.GetTransferStatus() == nullptr &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    auto cancel = NewRequest<Control::CancelTransferRequest>();
    cancel.transferID = reply->transferID;
    connection->Call(Control::WriteCancelTransferRequest(cancel), Control::ReadCancelTransferResponse);
    EXPECT_TRUE(host->WaitForCall("Transfer " + reply->transferID.ToString() + " state 4", TransferTimeout));
    EXPECT_TRUE(sender->WaitForEnd(TransferTimeout));
    EXPECT_EQ(sender->GetState(), Channel::TransferState::Aborted);
    EXPECT_FALSE(fs::exists(host->SharePath("Files") + "/big.bin"));
}

TEST_F(Transfers, ABandwidthChangeOfZeroIsRefusedAndAPositiveOneServed)
{
    std::string zero = Control::WriteSetDynamicBandwidthRequest(NewRequest<Control::SetDynamicBandwidthRequest>());
    zero.replace(zero.find("/>"), 2, " bandwidthLimit=\"0\"/>");
    EXPECT_EQ(TestSupport::FailureOf([&] { connection->Call(zero, Control::ReadSetDynamicBandwidthResponse); }),
              "Internal Server Error.");
    auto request = NewRequest<Control::SetDynamicBandwidthRequest>();
    request.bandwidthLimit = BandwidthBitsPerSecond(1000000);
    connection->Call(Control::WriteSetDynamicBandwidthRequest(request), Control::ReadSetDynamicBandwidthResponse);
}

class Negotiation : public Transfers {
protected:
    void Configure(TestSupport::TestServerHost& configured) override
    {
        configured.SetBandwidthMaxima(
            Types::Network::UploadDownloadLimits(BandwidthBitsPerSecond(50000000), boost::none));
        configured.SetAccount(Veltrane::Core::Common::User::UserAccountData(
                                  "alice", boost::none, false, false, false,
                                  Types::Network::UploadDownloadLimits(BandwidthBitsPerSecond(20000000),
                                                                       BandwidthBitsPerSecond(30000000)),
                                  "", Veltrane::Core::Common::User::UserAccountData::MakePasswordHash(
                                          TestSupport::Alice.name, TestSupport::Alice.password)),
                              TestSupport::Alice.password);
    }
};

TEST_F(Negotiation, TakesTheSmallestOfServerUserAndProposal)
{
    const std::vector<Types::IO::RelativeFileInformation> none;
    EXPECT_EQ(RequestUpload(none, ChannelType::Tcp, BandwidthBitsPerSecond(30000000))->negotiatedBandwidthLimit,
              BandwidthBitsPerSecond(20000000));
    EXPECT_EQ(RequestUpload(none, ChannelType::Tcp, BandwidthBitsPerSecond(10000000))->negotiatedBandwidthLimit,
              BandwidthBitsPerSecond(10000000));
    EXPECT_EQ(RequestUpload(none, ChannelType::Tcp)->negotiatedBandwidthLimit, BandwidthBitsPerSecond(20000000));

    // The login's limits are the smaller of the server's and the user's.
    ControlConnection again;
    const auto reply = Login(again, TestSupport::Alice);
    EXPECT_EQ(reply->uploadDownloadLimits.GetUploadMaximum(), BandwidthBitsPerSecond(20000000));
    EXPECT_EQ(reply->uploadDownloadLimits.GetDownloadMaximum(), BandwidthBitsPerSecond(30000000));
}

} // namespace
