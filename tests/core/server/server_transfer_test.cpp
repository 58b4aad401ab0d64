// Uploads and downloads between the landed data channel, as a client opens
// it, and the server, over TCP and over the UDP transport.

#include "transfer_client.h"
#include "support/failure_text.h"
#include "support/trace_capture.h"

#include <boost/optional/optional_io.hpp>

#include <chrono>

namespace {

using namespace ServerTest;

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

TEST_F(Transfers, ADownloadLeavesOutSymbolicLinksAndSendsTheRest)
{
    const fs::path tree = MakeTree(host->SharePath("Files"));
    const fs::path outside = host->Root() + "/outside";
    WritePatternFile(outside / "secret.txt", 10, 7);
    fs::create_directory_symlink(outside, tree / "out");
    fs::create_symlink(outside / "secret.txt", tree / "secret.txt");
    fs::create_symlink(tree / "page.bin", tree / "sub" / "again.bin");
    fs::create_symlink(host->Root() + "/nowhere", tree / "sub" / "dangling");
    // A folder that holds only a link still arrives, empty.
    fs::create_directories(tree / "only link");
    fs::create_symlink(tree / "page.bin", tree / "only link" / "page.bin");
    const std::vector<std::string> links = {"out", "secret.txt", "sub/again.bin", "sub/dangling", "only link/page.bin"};

    const TestSupport::TraceCapture traces(3);
    Download(ChannelType::Tcp);
    for (const std::string& link : links) {
        EXPECT_TRUE(traces.Contains("3:Symbolic link left out of a transfer: " + (tree / link).string())) << link;
        fs::remove(tree / link);
    }
    ChannelTest::ExpectSameTree(tree, local + "/download/tree");
}

TEST_F(Transfers, AnUploadNeverWritesThroughALinkPlantedInAPartFilesPlace)
{
    const fs::path outside = host->Root() + "/outside";
    fs::create_directories(outside);
    const fs::path links = host->SharePath("Files") + "/links";
    fs::create_directories(links);
    fs::create_symlink(outside / "pf.txt", links / "pf.txt.veltrane_part");
    WritePatternFile(local + "/links/pf.txt", 5000, 6);

    Upload(local + "/links", ChannelType::Tcp);
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "pf.txt")));
    EXPECT_FALSE(fs::is_symlink(links / "pf.txt"));
    EXPECT_TRUE(ChannelTest::SameContents(local + "/links/pf.txt", links / "pf.txt"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(links / "pf.txt.veltrane_part")));
}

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
