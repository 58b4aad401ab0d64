// Uploads and downloads between the landed data channel, as a client opens
// it, and the server, over TCP and over the UDP transport.

#include "transfer_client.h"
#include "support/failure_text.h"
#include "support/part_file_record.h"
#include "support/socket_buffers.h"
#include "support/trace_capture.h"

#include <boost/optional/optional_io.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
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

// A client that opens its data connection again (after a stall, say): the
// first connection is closed, and the transfer starts again on the second
// from the registered resume offsets, every byte in its place at the end.
TEST_P(TransferEachChannel, ASecondDataConnectionTakesTheTransferOver)
{
    const fs::path tree = MakeTree(local);
    WritePatternFile(tree / "big.bin", 4 * ChannelTest::MiB, 9);
    std::vector<Types::IO::AbsoluteFileInformation> absolute;
    std::vector<Types::IO::RelativeFileInformation> relative;
    Filer::BuildFileInformationList({tree.string()}, "", true, absolute, relative);
    const auto reply = RequestUpload(relative, GetParam());
    const auto plan = [&] {
        return Filer::WorkUnitList("again", Types::IO::ApplyResumeData(absolute, reply->resumeDataList));
    };

    // The first connection stalls after a first part of the data, the
    // server's end waiting to read from it, when the second comes.
    auto sent = std::make_shared<std::atomic<std::int64_t>>(0);
    auto released = std::make_shared<std::atomic<bool>>(false);
    ChannelEnd::Options stalling;
    stalling.writeHook = [sent, released](const Channel::StreamTributary::WriteFunction& write, const void* buffer,
                                          int length, Pal::Network::NetworkError* error) {
        const std::int64_t left = ChannelTest::MiB - sent->load();
        if (left <= 0) {
            while (!released->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            error->Set(Pal::Network::NetworkErrorCode::Error);
            return -1;
        }
        const int written = write(buffer, static_cast<int>(std::min<std::int64_t>(length, left)), error);
        if (written > 0)
            *sent += written;
        return written;
    };
    auto first = OpenTributary(GetParam(), sessionID, reply->transferID, std::move(stalling));
    first->Open(Channel::NetworkDirection::Send, plan(), reply->transferID);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const auto status =
            connection->Call(Control::WriteOverallStatusRequest(NewRequest<Control::OverallStatusRequest>()),
                             Control::ReadOverallStatusResponse);
        const Channel::TransferStatusRecord* transfer = status->overallStatus.GetTransferStatus();
        if (transfer != nullptr && transfer->bytesTransferred > 0)
            break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the first connection moves nothing";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    auto second = OpenTributary(GetParam(), sessionID, reply->transferID);
    second->Open(Channel::NetworkDirection::Send, plan(), reply->transferID);
    EXPECT_TRUE(second->WaitForEnd(TransferTimeout));
    EXPECT_EQ(second->GetState(), Channel::TransferState::Completed);
    EXPECT_TRUE(host->WaitForCall("Transfer " + reply->transferID.ToString() + " state 3", TransferTimeout));
    ChannelTest::ExpectSameTree(tree, host->SharePath("Files") + "/tree");
    EXPECT_TRUE(ChannelTest::PartFilesBelow(host->SharePath("Files")).empty());
    released->store(true);
    EXPECT_TRUE(first->WaitForEnd(TransferTimeout));
    EXPECT_EQ(first->GetState(), Channel::TransferState::Aborted);
    EXPECT_EQ(host->CountCalls("Transfer " + reply->transferID.ToString() + " state 3"), 1u);
}

int KernelLimit(const char* name)
{
    std::ifstream file(std::string("/proc/sys/net/core/") + name);
    int value = 0;
    file >> value;
    return value;
}

// What the upload asks for is what the server's end of its data connection
// gets (the kernel reports twice the size it was given), its UDP receive
// buffer no less than the window.
TEST_P(TransferEachChannel, TheRequestedSocketBufferSizeIsTheDataConnections)
{
    // Below the kernel's default cap (212992 bytes), and apart from its
    // defaults and from what the UDP listener asks for.
    for (const int size : {196608, 98304}) {
        if (KernelLimit("rmem_max") < size || KernelLimit("wmem_max") < size)
            GTEST_SKIP() << "the kernel caps socket buffers below " << size << " bytes";
        const fs::path tree = MakeTree(local + "/" + std::to_string(size));
        std::vector<Types::IO::AbsoluteFileInformation> absolute;
        std::vector<Types::IO::RelativeFileInformation> relative;
        Filer::BuildFileInformationList({tree.string()}, "", true, absolute, relative);
        auto request = NewRequest<Control::UploadRequest>();
        request.mountPoint = "Files";
        request.fileInformations = relative;
        request.channelType = GetParam();
        request.socketBufferSize = size;
        const auto reply = connection->Call(Control::WriteUploadRequest(request), Control::ReadUploadResponse);
        auto sender = OpenTributary(GetParam(), sessionID, reply->transferID);
        sender->Open(Channel::NetworkDirection::Send,
                     Filer::WorkUnitList("sized", Types::IO::ApplyResumeData(absolute, reply->resumeDataList)),
                     reply->transferID);
        ASSERT_TRUE(host->WaitForCall("Transfer " + reply->transferID.ToString() + " state 3", TransferTimeout));

        const bool tcp = GetParam() == ChannelType::Tcp;
        // The server's end: for TCP the accepted connection, whose own port
        // is the data port.
        const boost::optional<TestSupport::SocketBuffers> sizes =
            TestSupport::BuffersOfPort(tcp ? SOCK_STREAM : SOCK_DGRAM, tcp ? TcpDataPort : UdpDataPort);
        ASSERT_TRUE(sizes) << size;
        EXPECT_EQ(sizes->send, 2 * size);
        // The UDP port holds at least the window its connection was offered,
        // 8,192 packets of the agreed 1,400-byte segments, as far as the host
        // allows: a smaller buffer drops what the peer may send meanwhile.
        const int window = tcp ? 0 : std::min(KernelLimit("rmem_max"), 8192 * 1400);
        EXPECT_EQ(sizes->receive, 2 * std::max(size, window));
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, TransferEachChannel, ::testing::Values(ChannelType::Tcp, ChannelType::Udp),
                         [](const auto& info) { return info.param == ChannelType::Tcp ? "Tcp" : "Udp"; });

// An account with a maximum each way, and a client that does not pace
// itself: the server holds the limit on its own, as the receiving end of an
// upload and as the sending end of a download. The download spans two
// segments, since a limiter can go wrong where one segment ends and the
// next begins (an earlier limiter offered every segment after the first in
// one write), and is measured over every two seconds on the way.
class AccountMaximum : public Transfers, public ::testing::WithParamInterface<ChannelType> {
protected:
    static constexpr std::int64_t UploadBits = 16000000;
    static constexpr std::int64_t UploadBytes = 8 * ChannelTest::MiB;
    static constexpr std::int64_t DownloadBits = 100000000;
    static constexpr std::int64_t DownloadBytes = 64 * ChannelTest::MiB;

    void Configure(TestSupport::TestServerHost& configured) override
    {
        configured.SetAccount(Veltrane::Core::Common::User::UserAccountData(
                                  "alice", boost::none, false, false, false,
                                  Types::Network::UploadDownloadLimits(BandwidthBitsPerSecond(UploadBits),
                                                                       BandwidthBitsPerSecond(DownloadBits)),
                                  "",
                                  Veltrane::Core::Common::User::UserAccountData::MakePasswordHash(
                                      TestSupport::Alice.name, TestSupport::Alice.password)),
                              TestSupport::Alice.password);
    }

    // What the bytes take at the limit, less a fifth for what a limiter
    // may let through at once: a lower bound, not a speed.
    static double LeastSeconds(std::int64_t bytes, std::int64_t limitBits)
    {
        return 0.8 * static_cast<double>(bytes) * 8 / static_cast<double>(limitBits);
    }

    template <typename Work>
    static double SecondsOf(Work work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

TEST_P(AccountMaximum, AnUnpacedUploadIsReadNoFasterThanTheLimit)
{
    const fs::path tree = local + "/tree";
    WritePatternFile(tree / "big.bin", UploadBytes, 5);
    const double seconds = SecondsOf([&] { Upload(tree, GetParam()); });
    ChannelTest::ExpectSameTree(tree, host->SharePath("Files") + "/tree");
    EXPECT_GE(seconds, LeastSeconds(UploadBytes, UploadBits));
}

TEST_P(AccountMaximum, ADownloadIsSentNoFasterThanTheLimit)
{
    const fs::path tree = host->SharePath("Files") + "/tree";
    WritePatternFile(tree / "big.bin", DownloadBytes, 6);
    RateSamples samples;
    Download(GetParam(), &samples);
    ChannelTest::ExpectSameTree(tree, local + "/download/tree");
    EXPECT_GE(samples.Seconds(), LeastSeconds(DownloadBytes, DownloadBits));
    // The limiter holds any two seconds within 4 % of the limit; the rest
    // is room for a receiving end that fell behind and caught up.
    EXPECT_LE(samples.WorstWindowBits(), 1.25 * DownloadBits);
}

INSTANTIATE_TEST_SUITE_P(Channels, AccountMaximum, ::testing::Values(ChannelType::Tcp, ChannelType::Udp),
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

    const TestSupport::TraceCapture traces(Pal::Diagnostics::TraceLevel::Info);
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
    TestSupport::RecordPartFileSourceOf(part, (tree / "sub" / "nested" / "data.bin").string());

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
    TestSupport::TraceCapture trace(Pal::Diagnostics::TraceLevel::Warning);
    constexpr std::int64_t Free = 1048576;
    host->SetShareFreeSpace(Free);
    // 600 KiB of a file of 1.5 MiB are in the share already.
    const std::string part = host->SharePath("Files") + "/resumed.bin.veltrane_part";
    WritePatternFile(part, 614400, 3);
    TestSupport::RecordPartFileSource(part, Types::IO::PartFileSource(1572864, Pal::Time::UtcDateTime()));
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
