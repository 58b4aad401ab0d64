// Data connections a hostile or broken peer opens: unknown sessions, bad
// headers, the wrong address, silence before or after the header, and a
// flood of transport connections that never send a header; and control
// connections that never log in. Each is refused or dropped, and honest
// clients keep working meanwhile.

#include "connection_end.h"
#include "raw_connection.h"
#include "core/common/channel/stream_tributary.h"
#include "core/common/rpc/envelope.h"
#include "support/failure_text.h"
#include "support/peak_memory.h"
#include "support/trace_capture.h"
#include "support/transport_flood.h"
#include "transfer_client.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace ServerTest;

class HostileConnections : public Transfers {
protected:
    // A control connection's time for its opening, shorter than the
    // server's ten seconds so that the silent ones go sooner, and long
    // enough that a login which has to wait for one to go is plainly late.
    static constexpr std::chrono::milliseconds OpeningTimeLimit{5000};
    void Configure(TestSupport::TestServerHost& configured) override { configured.SetOpeningTimeLimit(OpeningTimeLimit); }

    // An upload registered on the session, waiting for its data connection.
    std::unique_ptr<Control::UploadResponse> RegisterUpload(std::vector<Types::IO::AbsoluteFileInformation>& absolute)
    {
        WritePatternFile(local + "/file.bin", 50000, 5);
        std::vector<Types::IO::RelativeFileInformation> relative;
        Filer::BuildFileInformationList({local + "/file.bin"}, "", true, absolute, relative);
        return RequestUpload(relative, ChannelType::Tcp);
    }

    // The registered upload runs on an honest connection.
    void ExpectUploadWorks(ChannelType type)
    {
        std::vector<Types::IO::AbsoluteFileInformation> absolute;
        const auto reply = RegisterUpload(absolute);
        auto sender = OpenTributary(type, sessionID, reply->transferID);
        sender->Open(Channel::NetworkDirection::Send,
                     Filer::WorkUnitList("honest", Types::IO::ApplyResumeData(absolute, {})), reply->transferID);
        EXPECT_TRUE(host->WaitForCall("Transfer " + reply->transferID.ToString() + " state 3", TransferTimeout));
        EXPECT_EQ(TestSupport::ReadFile(host->SharePath("Files") + "/file.bin"), TestSupport::ReadFile(local + "/file.bin"));
        fs::remove(host->SharePath("Files") + "/file.bin");
    }
};

TEST_F(HostileConnections, RefusesHeadersForUnknownSessionsAndTransfersAndBadCounts)
{
    TestSupport::TraceCapture trace(Pal::Diagnostics::TraceLevel::Info);
    std::vector<Types::IO::AbsoluteFileInformation> absolute;
    const auto reply = RegisterUpload(absolute);
    struct Case {
        const char* name;
        SessionID session;
        TransferID transfer;
        std::int32_t index;
        std::int32_t count;
        const char* failure;
    };
    const Case cases[] = {
        {"unknown session", SessionID::NewID(), reply->transferID, 0, 1, "Session not found: "},
        {"unknown transfer", sessionID, TransferID::NewID(), 0, 1, "Open data channel invalid transfer identifier: "},
        {"count 0", sessionID, reply->transferID, 0, 0, "Invalid TributaryCount."},
        {"count 17", sessionID, reply->transferID, 0, 17, "Invalid TributaryCount."},
        {"index equal to count", sessionID, reply->transferID, 2, 2,
         "TributaryCount is outside the range defined by the tributary count."},
    };
    for (const Case& test : cases) {
        trace.Clear();
        Channel::TributaryHeader header(test.session, test.transfer);
        auto bytes = header.ToBytes();
        std::memcpy(bytes.data() + 48, &test.index, 4);
        std::memcpy(bytes.data() + 52, &test.count, 4);
        RawConnection connection("127.0.0.1", TcpDataPort);
        connection.Send(bytes.data(), bytes.size());
        EXPECT_TRUE(connection.WaitUntilClosed(std::chrono::seconds(5))) << test.name;
        bool traced = false;
        for (const auto& line : trace.Lines())
            traced = traced || line.second.find(std::string("Server data channel accept failure: ") + test.failure) == 0;
        EXPECT_TRUE(traced) << test.name;
    }
    // The registered transfer still takes its own connection.
    auto sender = OpenTributary(ChannelType::Tcp, sessionID, reply->transferID);
    sender->Open(Channel::NetworkDirection::Send, Filer::WorkUnitList("after", Types::IO::ApplyResumeData(absolute, {})),
                 reply->transferID);
    EXPECT_TRUE(host->WaitForCall("Transfer " + reply->transferID.ToString() + " state 3", TransferTimeout));
}

TEST_F(HostileConnections, RefusesADataConnectionFromAnotherAddress)
{
    TestSupport::TraceCapture trace(Pal::Diagnostics::TraceLevel::Info);
    std::vector<Types::IO::AbsoluteFileInformation> absolute;
    const auto reply = RegisterUpload(absolute);
    const Channel::TributaryHeader header(sessionID, reply->transferID);

    RawConnection tcp("127.0.0.2", TcpDataPort);
    tcp.Send(header.ToBytes().data(), header.ToBytes().size());
    EXPECT_TRUE(tcp.WaitUntilClosed(std::chrono::seconds(5)));

    Pal::Network::UdtSocket udp = Channel::MakeUdtDataSocket(Channel::DefaultUdtMaximumSegmentSize, 0);
    udp.Bind("127.0.0.2", 0);
    udp.Connect("127.0.0.1", UdpDataPort, 5);
    Channel::SendTributaryHeader(udp, header, false);
    ASSERT_TRUE(host->WaitForCall("GetMountPointPaths", std::chrono::seconds(1)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::size_t refusals = 0;
    while (refusals < 2 && std::chrono::steady_clock::now() < deadline) {
        refusals = 0;
        for (const auto& line : trace.Lines())
            refusals += line.second ==
                        "Server data channel accept failure: Data connection address does not match its session: "
                        "127.0.0.2";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(refusals, 2u);
    EXPECT_EQ(host->CountCalls("Transfer "), 0u);

    auto sender = OpenTributary(ChannelType::Tcp, sessionID, reply->transferID);
    sender->Open(Channel::NetworkDirection::Send, Filer::WorkUnitList("own", Types::IO::ApplyResumeData(absolute, {})),
                 reply->transferID);
    EXPECT_TRUE(host->WaitForCall("Transfer " + reply->transferID.ToString() + " state 3", TransferTimeout));
}

TEST_F(HostileConnections, SilentDataConnectionsDelayNoTransfer)
{
    RawConnection silent("127.0.0.1", TcpDataPort);
    RawConnection partial("127.0.0.1", TcpDataPort);
    partial.Send("twenty bytes of head", 20);
    Pal::Network::UdtSocket silentUdp = Channel::MakeUdtDataSocket(Channel::DefaultUdtMaximumSegmentSize, 0);
    silentUdp.Connect("127.0.0.1", UdpDataPort, 5);
    const auto start = std::chrono::steady_clock::now();
    ExpectUploadWorks(ChannelType::Tcp);
    ExpectUploadWorks(ChannelType::Udp);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A peer that sends a valid header for the registered upload and then
// nothing: once its connection has moved no byte for the idle limit, the
// transfer ends aborted, the server ends the connection and the transfer's
// threads are gone.
TEST_F(HostileConnections, ASilentConnectionAfterItsHeaderEndsItsTransferAndItsThreads)
{
    struct IdleLimit {
        IdleLimit() { Channel::SetDataConnectionIdleLimitForTests(std::chrono::milliseconds(1000)); }
        ~IdleLimit() { Channel::SetDataConnectionIdleLimitForTests(boost::none); }
    };
    for (const ChannelType type : {ChannelType::Tcp, ChannelType::Udp}) {
        SCOPED_TRACE(type == ChannelType::Tcp ? "TCP" : "UDP");
        const IdleLimit limit;
        std::vector<Types::IO::AbsoluteFileInformation> absolute;
        const auto reply = RegisterUpload(absolute);
        const Channel::TributaryHeader header(sessionID, reply->transferID);
        const std::string ended = "Transfer " + reply->transferID.ToString() + " state 4";
        bool closed = false;
        std::size_t threadsBeforeIt = 0;
        if (type == ChannelType::Tcp) {
            threadsBeforeIt = ThreadCount();
            Pal::Network::Socket silent;
            silent.Connect("127.0.0.1", TcpDataPort, 5);
            Channel::SendTributaryHeader(silent, header, false);
            EXPECT_TRUE(host->WaitForCall(ended, std::chrono::seconds(30)));
            closed = SeesTheConnectionEnd(silent, std::chrono::seconds(10));
        } else {
            Pal::Network::UdtSocket silent = Channel::MakeUdtDataSocket(Channel::DefaultUdtMaximumSegmentSize, 0);
            silent.Connect("127.0.0.1", UdpDataPort, 5);
            threadsBeforeIt = ThreadCount();
            Channel::SendTributaryHeader(silent, header, false);
            EXPECT_TRUE(host->WaitForCall(ended, std::chrono::seconds(30)));
            closed = SeesTheConnectionEnd(silent, std::chrono::seconds(10));
        }
        EXPECT_TRUE(closed);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ThreadCount() > threadsBeforeIt && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_LE(ThreadCount(), threadsBeforeIt);
    }
    // The session goes on, at the usual idle limit: a file just written is
    // read only once the second of its time has passed, which may take
    // about as long as the short limit.
    ExpectUploadWorks(ChannelType::Tcp);
}

TEST_F(HostileConnections, AFloodOfHeaderlessTransportConnectionsIsRefusedAndHonestClientsGoOn)
{
    TestSupport::TraceCapture trace(Pal::Diagnostics::TraceLevel::Detail);
    // A thousand transport connections from one other address, all on one
    // local port, none sending a header.
    const TestSupport::TransportFlood flood = TestSupport::OpenTransportFlood("127.0.0.2", UdpDataPort, 1000);
    const int connected = flood.connected;
    EXPECT_GT(connected, 16);
    // The server takes the last of them from the transport's queue a
    // little after their handshakes end.
    const auto refusals = [&trace] {
        std::size_t count = 0;
        for (const auto& line : trace.Lines())
            count += line.second.rfind("Refused UDP data connection from 127.0.0.2", 0) == 0;
        return count;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (refusals() < static_cast<std::size_t>(connected - 16) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(refusals(), static_cast<std::size_t>(connected - 16));

    // The flood's own connections stay pending; an honest client's go on.
    ExpectUploadWorks(ChannelType::Udp);
    ExpectUploadWorks(ChannelType::Tcp);
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(server->Stop(), "");
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(5));
}

// Every request that takes a path, naming one of 100,000 components
// (200 KB): each is refused at once with the usual failure, the reason in
// the trace, without the server's memory growing with the path, while
// another session's listings go on.
TEST_F(HostileConnections, ADeepPathIsRefusedAtOnceInEveryRequestThatTakesAPath)
{
    TestSupport::TraceCapture trace(Pal::Diagnostics::TraceLevel::Warning);
    std::string deep;
    for (int depth = 1; depth < 100000; ++depth)
        deep += "e/";
    deep += "x";
    const Pal::Time::UtcDateTime time = Pal::Time::UtcDateTime::Now();
    std::vector<std::pair<const char*, std::string>> requests;
    {
        auto upload = NewRequest<Control::UploadRequest>();
        upload.mountPoint = "Files";
        upload.fileInformations.emplace_back(deep, 1, 0644, time, false);
        requests.emplace_back("upload", Control::WriteUploadRequest(upload));
        auto download = NewRequest<Control::DownloadPart1Request>();
        download.mountPoint = "Files";
        download.paths = {deep};
        requests.emplace_back("downloadPart1", Control::WriteDownloadPart1Request(download));
        auto listing = NewRequest<Control::ListFileOrDirectoryRequest>();
        listing.mountPoint = "Files";
        listing.relativePath = deep;
        requests.emplace_back("listing", Control::WriteListFileOrDirectoryRequest(listing));
        auto create = NewRequest<Control::CreateDirectoryRequest>();
        create.mountPoint = "Files";
        create.relativePath = deep;
        requests.emplace_back("mkdir", Control::WriteCreateDirectoryRequest(create));
        auto removal = NewRequest<Control::RemoveFilesOrDirectoriesRequest>();
        removal.mountPoint = "Files";
        removal.relativePaths = {deep};
        requests.emplace_back("remove", Control::WriteRemoveFilesOrDirectoriesRequest(removal));
        auto renameFrom = NewRequest<Control::RenameFileOrDirectoryRequest>();
        renameFrom.mountPoint = "Files";
        renameFrom.fromRelative = deep;
        renameFrom.toRelative = "y";
        requests.emplace_back("rename from", Control::WriteRenameFileOrDirectoryRequest(renameFrom));
        auto renameTo = renameFrom;
        renameTo.fromRelative = "y";
        renameTo.toRelative = deep;
        requests.emplace_back("rename to", Control::WriteRenameFileOrDirectoryRequest(renameTo));
        auto difference = NewRequest<Control::ResolveFileDifferenceRequest>();
        difference.mountPoint = "Files";
        difference.fileInformations.emplace_back(deep, 1, 0644, time, false);
        requests.emplace_back("file difference", Control::WriteResolveFileDifferenceRequest(difference));
    }
    fs::create_directories(host->SharePath("Files") + "/y");

    // Another session lists the share all along.
    using Clock = std::chrono::steady_clock;
    ControlConnection other;
    Login(other, TestSupport::Reader);
    std::atomic<bool> listing{true};
    std::atomic<long long> longestListingMs{0};
    std::atomic<int> listings{0};
    std::atomic<bool> listingFailed{false};
    std::thread lister([&] {
        auto request = NewRequest<Control::ListFileOrDirectoryRequest>();
        request.mountPoint = "Files";
        try {
            while (listing) {
                const auto start = Clock::now();
                other.Call(Control::WriteListFileOrDirectoryRequest(request),
                           Control::ReadListFileOrDirectoryResponse);
                const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
                longestListingMs = std::max<long long>(longestListingMs, took.count());
                ++listings;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        } catch (const std::exception&) {
            listingFailed = true;
        }
    });

    const TestSupport::PeakMemory memory;
    for (const auto& named : requests) {
        SCOPED_TRACE(named.first);
        const std::string& request = named.second;
        trace.Clear();
        const auto start = Clock::now();
        EXPECT_EQ(TestSupport::FailureOf([&] { connection->Call(request, Rpc::ThrowIfException); }),
                  "Internal Server Error.");
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
        bool traced = false;
        for (const auto& line : trace.Lines())
            traced = traced || line.second.rfind("RPC server action exception: Path longer than 4096 bytes refused: "
                                                 "e/e/",
                                                 0) == 0;
        EXPECT_TRUE(traced);
    }
    EXPECT_LT(memory.Growth(), 64 * TestSupport::MiB);
    listing = false;
    lister.join();
    EXPECT_FALSE(listingFailed);
    EXPECT_GT(listings, 0);
    EXPECT_LT(longestListingMs, 1000);
    // Nothing was made, moved or removed.
    EXPECT_TRUE(fs::is_directory(host->SharePath("Files") + "/y"));
    EXPECT_FALSE(fs::exists(host->SharePath("Files") + "/e"));
}

TEST_F(HostileConnections, SilentControlConnectionsOfAFewAddressesLockOutNoLogin)
{
    // Four other machines take every place a connection has before its
    // login, and open a new one for each the server closes.
    using Clock = std::chrono::steady_clock;
    constexpr int PerAddress = 16;
    const char* const addresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    std::atomic<bool> attacking{true};
    std::atomic<int> opened{0};
    std::atomic<int> firstDropped{0};
    std::atomic<long long> longestLifeMs{0};
    std::vector<std::thread> attackers;
    // A thread for each connection: a connection's life ends when the
    // server closes it, not when a thread busy opening another one notices.
    for (const char* address : addresses)
        for (int i = 0; i < PerAddress; ++i)
            attackers.emplace_back([&, address] {
                auto connection = std::make_unique<RawConnection>(address, ControlPort);
                auto since = Clock::now();
                ++opened;
                bool first = true;
                while (attacking) {
                    if (!connection->WaitUntilClosed(std::chrono::milliseconds(20)))
                        continue;
                    const long long life =
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
                    long long longest = longestLifeMs.load();
                    while (life > longest && !longestLifeMs.compare_exchange_weak(longest, life)) {
                    }
                    connection = std::make_unique<RawConnection>(address, ControlPort);
                    since = Clock::now();
                    if (first)
                        ++firstDropped;
                    first = false;
                }
            });
    const auto attackStart = Clock::now();
    while (opened < 4 * PerAddress && Clock::now() - attackStart < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The server has taken them all in.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // An honest login gets in while every place is held. One that found no
    // place would wait until a silent connection's time is up: longer than
    // half of that time in every round here.
    const auto honestLogin = [&](int round, std::chrono::milliseconds pause) {
        SCOPED_TRACE(round);
        const auto start = Clock::now();
        std::string failure;
        try {
            ControlConnection honest;
            EXPECT_FALSE(Login(honest, TestSupport::Alice)->sessionID.IsEmpty());
        } catch (const std::exception& e) {
            failure = e.what();
        }
        EXPECT_EQ(failure, "");
        EXPECT_LT(Clock::now() - start, OpeningTimeLimit / 2);
        std::this_thread::sleep_for(pause);
    };
    // While the first connections wait.
    honestLogin(0, OpeningTimeLimit / 5);
    honestLogin(1, std::chrono::milliseconds(0));
    // Once every first connection has been dropped (at the end of its time,
    // or for an honest login) and renewed, and the burst of the renewed
    // ones' openings is over.
    const auto dropping = Clock::now();
    while (firstDropped < 4 * PerAddress && Clock::now() - dropping < OpeningTimeLimit + std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    honestLogin(2, OpeningTimeLimit / 10);
    honestLogin(3, std::chrono::milliseconds(0));
    attacking = false;
    for (std::thread& attacker : attackers)
        attacker.join();
    // Every silent connection lost its place within about the time.
    EXPECT_EQ(firstDropped, 4 * PerAddress);
    EXPECT_LT(longestLifeMs, (OpeningTimeLimit + OpeningTimeLimit / 2).count());
}

} // namespace
