// Uploads and downloads between the landed data channel, as a client opens
// it, and the server, over TCP and over the UDP transport.

#include "transfer_client.h"
#include "support/failure_text.h"
#include "support/trace_capture.h"

#include <boost/optional/optional_io.hpp>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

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

// A file the client declares, with nothing behind it.
Types::IO::RelativeFileInformation Declared(const std::string& path, std::int64_t size, bool isDirectory = false)
{
    return Types::IO::RelativeFileInformation(path, size, 0644, Pal::Time::UtcDateTime(), isDirectory);
}

TEST_F(Transfers, AnUploadIsTakenOnlyWhenTheShareHasRoomForWhatItStillNeeds)
{
    TestSupport::TraceCapture trace(2);
    constexpr std::int64_t Free = 1048576;
    host->SetShareFreeSpace(Free);
    // 600 KiB of a file of 1.5 MiB are in the share already.
    const std::string part = host->SharePath("Files") + "/resumed.bin.veltrane_part";
    WritePatternFile(part, 614400, 3);
    struct Case {
        const char* name;
        std::vector<Types::IO::RelativeFileInformation> files;
        std::int64_t needed; // 0: taken
    };
    const Case cases[] = {
        {"exactly the free space", {Declared("one.bin", Free)}, 0},
        {"one byte more", {Declared("one.bin", Free + 1)}, Free + 1},
        {"two files together", {Declared("a.bin", 600000), Declared("b.bin", 600000)}, 1200000},
        {"the rest of a part file", {Declared("resumed.bin", 1572864)}, 0},
        {"folders take nothing", {Declared("folder", 4096, true), Declared("one.bin", Free)}, 0},
        {"a size near the largest a request may give", {Declared("huge.bin", std::int64_t(1) << 55)},
         std::int64_t(1) << 55},
        {"many of them", std::vector<Types::IO::RelativeFileInformation>(300, Declared("huge.bin", std::int64_t(1) << 55)),
         std::numeric_limits<std::int64_t>::max()},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        trace.Clear();
        host->ClearCalls();
        const std::string failure = TestSupport::FailureOf([&] {
            EXPECT_FALSE(RequestUpload(test.files, ChannelType::Tcp)->transferID.IsEmpty());
        });
        if (test.needed == 0) {
            EXPECT_EQ(failure, "<no failure>");
            EXPECT_EQ(host->CountCalls("WriteTransferStart"), 1u);
            continue;
        }
        // The client hears what every failed request gets; the trace says why.
        EXPECT_EQ(failure, "Internal Server Error.");
        EXPECT_TRUE(trace.Contains("2:RPC server action exception: Not enough free space in share 'Files' for the "
                                   "transfer: it needs " + std::to_string(test.needed) + " bytes, 1048576 are free."));
        EXPECT_EQ(host->CountCalls("WriteTransferStart"), 0u);
    }
}

TEST_F(Transfers, AnUploadDeclaredFarBeyondTheDiskHoldsUpNoOtherSession)
{
    ControlConnection other;
    Login(other, TestSupport::Administrator);
    TransferID transferID;
    const std::string failure = TestSupport::FailureOf([&] {
        transferID = RequestUpload({Declared("huge.bin", std::int64_t(1) << 48)}, ChannelType::Tcp)->transferID;
    });
    // A client that was let through opens its data connection, whose plan
    // follows the declared size.
    Pal::Network::Socket data;
    if (!transferID.IsEmpty()) {
        data.Connect("127.0.0.1", TcpDataPort, 5);
        Channel::SendTributaryHeader(data, Channel::TributaryHeader(sessionID, transferID), false);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const auto start = std::chrono::steady_clock::now();
    other.Call(Control::WriteOverallStatusRequest(NewRequest<Control::OverallStatusRequest>()),
               Control::ReadOverallStatusResponse);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count(),
              1000);
    EXPECT_EQ(failure, "Internal Server Error.");
}

TEST_F(Transfers, ALargePlanIsBuiltWhileOtherSessionsAreServed)
{
    // Room for 32 TiB: a million segments, which take a while to plan.
    host->SetShareFreeSpace(std::int64_t(1) << 45);
    ControlConnection other;
    Login(other, TestSupport::Administrator);
    const TransferID transferID =
        RequestUpload({Declared("large.bin", std::int64_t(1) << 45)}, ChannelType::Tcp)->transferID;
    Pal::Network::Socket data;
    data.Connect("127.0.0.1", TcpDataPort, 5);
    const auto connected = std::chrono::steady_clock::now();
    Channel::SendTributaryHeader(data, Channel::TributaryHeader(sessionID, transferID), false);
    // Until the transfer runs, the other session's polls are answered at once.
    std::chrono::steady_clock::duration slowest{};
    bool running = false;
    while (!running && std::chrono::steady_clock::now() - connected < std::chrono::seconds(120)) {
        const auto start = std::chrono::steady_clock::now();
        other.Call(Control::WriteOverallStatusRequest(NewRequest<Control::OverallStatusRequest>()),
                   Control::ReadOverallStatusResponse);
        slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
        running = connection
                      ->Call(Control::WriteOverallStatusRequest(NewRequest<Control::OverallStatusRequest>()),
                             Control::ReadOverallStatusResponse)
                      ->overallStatus.GetTransferStatus() != nullptr;
    }
    EXPECT_TRUE(running);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count(), 500);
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
