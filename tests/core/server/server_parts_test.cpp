// The server core's small parts: the checked host accessors, the UDP port
// allocator, bandwidth negotiation, the listen interfaces, the reports, an
// idle transfer monitor and one whose transfer cannot start, the segment
// processor registry, the session manager's look-ups and opening a server:
// what fails it, and the UDP port of each address.

#include "connection_end.h"
#include "core/common/channel/tributary_header.h"
#include "core/common/channel/udt_loopback.h"
#include "core/common/filer/filer_work_unit.h"
#include "core/common/filer/work_unit_list.h"
#include "core/common/segments/additional_segment_state.h"
#include "core/common/segments/segment_buffer.h"
#include "core/server/pending_connection_limits.h"
#include "core/server/server_callbacks.h"
#include "core/server/server_main_impl.h"
#include "core/server/server_reports.h"
#include "core/server/server_session_manager.h"
#include "core/server/server_tls.h"
#include "core/server/segment_processor_registry.h"
#include "core/server/server_transfer_monitor.h"
#include "core/server/smallest_bandwidth.h"
#include "core/server/udp_port_allocator.h"
#include "pal/network/host_lookup.h"
#include "pal/network/network_test_support.h"
#include "pal/network/socket.h"
#include "pal/network/udt_socket.h"
#include "server_test_client.h"
#include "support/failure_text.h"
#include "support/private_network.h"
#include "support/taken_port.h"
#include "support/temp_dir.h"
#include "support/test_server_host.h"
#include "support/thread_count.h"
#include "support/trace_capture.h"
#include "support/transport_collector.h"

#include <gtest/gtest.h>

#include <boost/optional/optional_io.hpp>

namespace {

using namespace Veltrane::Core::Server;
using TestSupport::FailureOf;
using Veltrane::Core::Common::Filer::WorkUnitList;
using Veltrane::Core::Types::Identifiers::ServerApplicationID;
using Veltrane::Core::Types::Identifiers::SessionID;
using Veltrane::Core::Types::Identifiers::TransferID;
using Veltrane::Core::Types::Network::BandwidthBitsPerSecond;
using Veltrane::Core::Types::Network::UploadDownloadLimits;

// An accessor checks its object when it is called, so a ServerCallbacks with nothing set can still
// be built. GetControlPort has no message of its own: the port comes from the configuration, so a
// missing configuration is what it names.
TEST(ServerCallbacks, EachMissingObjectShowsInTheOperationThatNeedsIt)
{
    const ServerCallbacks callbacks;
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { callbacks.Configuration(); }, "The configuration callback has not been set"},
        {[&] { callbacks.UserManagement(); }, "The user management callback has not been set"},
        {[&] { callbacks.DiskOperations(); }, "The disk operations callback has not been set"},
        {[&] { callbacks.TransferReport(); }, "The transfer report callback has not been set"},
        {[&] { callbacks.UserReport(); }, "The user report callback has not been set"},
        {[&] { callbacks.GetControlPort(); }, "The configuration callback has not been set"},
    };
    for (const auto& [call, message] : cases)
        EXPECT_EQ(FailureOf(call), message);
}

// A host whose ports and maxima a test sets.
class PortsHost : public TestSupport::TestServerHost {
public:
    // Zero means that the host sets no port, which is how a fresh PortsHost starts. The one field
    // feeds all three port getters, so a single assignment changes them together.
    std::int32_t port = 0;
    UploadDownloadLimits maxima;
    std::int32_t GetControlPort() override { return port; }
    std::int32_t GetTcpDataPort() override { return port; }
    std::int32_t GetUdpDataPort() override { return port; }
    UploadDownloadLimits GetBandwidthMaxima() override { return maxima; }
};

// Zero alone is replaced by a default. Other values pass unchanged, even -1, so a caller cannot
// take the result to be a valid port.
TEST(ServerCallbacks, PortsDefaultOnlyForZero)
{
    PortsHost host;
    ServerCallbacks callbacks;
    callbacks.SetConfiguration(&host);
    EXPECT_EQ(callbacks.GetControlPort(), 30303);
    EXPECT_EQ(callbacks.GetTcpDataPort(), 30304);
    EXPECT_EQ(callbacks.GetUdpDataPort(), 5001);
    for (const int port : {40000, -1}) {
        // The port changes after SetConfiguration and the accessors still see it: ports are asked
        // of the host at each call, unlike the maxima in the next test.
        host.port = port;
        EXPECT_EQ(callbacks.GetControlPort(), port);
        EXPECT_EQ(callbacks.GetTcpDataPort(), port);
    }
}

TEST(ServerCallbacks, MaximaAreReadWhenTheConfigurationIsSet)
{
    PortsHost host;
    host.maxima = UploadDownloadLimits(BandwidthBitsPerSecond(5000000), BandwidthBitsPerSecond(6000000));
    ServerCallbacks callbacks;
    callbacks.SetConfiguration(&host);
    // The host now gives no maxima, yet the accessor must still return the 5000000 that
    // SetConfiguration read. A change in the host counts only once the configuration is set again.
    host.maxima = UploadDownloadLimits();
    EXPECT_EQ(callbacks.GetServerMaxima().GetUploadMaximum(), BandwidthBitsPerSecond(5000000));
    // Set again, an absent maximum clears the stored one.
    callbacks.SetConfiguration(&host);
    EXPECT_EQ(callbacks.GetServerMaxima(), UploadDownloadLimits());
}

// Of the four combinations only enabled with a user report gives true. A missing user report makes
// the answer false and is not a failure, unlike a direct call of UserReport().
TEST(ServerCallbacks, TheTransferReportNeedsAUserReportAndTheSwitch)
{
    for (const bool enabled : {false, true}) {
        for (const bool userReport : {false, true}) {
            // Host and callbacks are new in each round, so a user report set in one combination
            // cannot carry over into the next.
            TestSupport::TestServerHost host;
            host.SetTransferReportEnabled(enabled);
            ServerCallbacks callbacks;
            callbacks.SetConfiguration(&host);
            if (userReport)
                callbacks.SetUserReport(&host);
            EXPECT_EQ(callbacks.ShouldWriteTransferReport(), enabled && userReport);
        }
    }
}

TEST(UdpPortAllocator, GivesEachAddressItsOwnPortForGood)
{
    UdpPortAllocator allocator;
    EXPECT_EQ(allocator.GetPortForAddress("10.0.0.5"), 5001);
    EXPECT_EQ(allocator.GetPortForAddress("127.0.0.1"), 5002);
    EXPECT_EQ(allocator.GetPortForAddress("10.0.0.5"), 5001);
}

// An absent value is skipped and does not count as zero: none, none, 10 gives 10, and only absent
// values throughout give none. The position does not matter either: 50, 10, 30 gives the 10 in the
// middle.
TEST(SmallestBandwidth, TakesTheSmallestPresentValueAndTheFirstOnATie)
{
    const BandwidthBitsPerSecond ten(10);
    EXPECT_EQ(SmallestBandwidth(boost::none, boost::none, boost::none), boost::none);
    EXPECT_EQ(SmallestBandwidth(BandwidthBitsPerSecond(50), ten, BandwidthBitsPerSecond(30)), ten);
    EXPECT_EQ(SmallestBandwidth(boost::none, boost::none, ten), ten);
    EXPECT_EQ(SmallestBandwidth(ten, BandwidthBitsPerSecond(10)), ten);
}

// Sets the address both as text and as a number, so the two forms agree whichever one the code
// under test reads. The result of the parse is ignored, so callers must pass a well-formed IPv4
// address.
Pal::Network::NetworkInterface MakeInterface(const std::string& name, const std::string& address)
{
    Pal::Network::NetworkInterface result;
    result.SetName(name);
    result.SetAddress(address);
    std::uint32_t value = 0;
    Pal::Network::NetworkUtilities::TryParseIpv4Address(address, &value);
    result.SetIpv4Address(value);
    return result;
}

// Keeps the order and any duplicates, so that comparing the names also checks the order of the
// interfaces and that none comes twice.
std::vector<std::string> Names(const std::vector<Pal::Network::NetworkInterface>& interfaces)
{
    std::vector<std::string> names;
    for (const auto& entry : interfaces)
        names.push_back(entry.GetName());
    return names;
}

TEST(ResolveListenInterfaces, TakesTheLoopbackThenTheConfiguredAddressesOnce)
{
    // The host lists en0 before lo0, so a result that begins with lo0 owes its order to the
    // function and not to this list.
    const std::vector<Pal::Network::NetworkInterface> host = {MakeInterface("en0", "10.0.0.5"),
                                                              MakeInterface("lo0", "127.0.0.1")};
    using Addresses = std::vector<std::string>;
    // With no configured address every interface of the host is taken, in the host's own order:
    // here the loopback is not moved to the front.
    EXPECT_EQ(Names(ResolveListenInterfaces({}, host)), (Addresses{"en0", "lo0"}));
    // An entry that matches no interface is dropped without a failure, and the remaining ones
    // still count.
    EXPECT_EQ(Names(ResolveListenInterfaces({"10.0.0.5", "no address"}, host)), (Addresses{"lo0", "en0"}));
    // A configured address that the host does not have leaves the loopback alone, so the server
    // can still be reached locally.
    EXPECT_EQ(Names(ResolveListenInterfaces({"10.9.9.9"}, host)), (Addresses{"lo0"}));
    // Both entries name the loopback, which is in the result already, so lo0 must not be added
    // again.
    EXPECT_EQ(Names(ResolveListenInterfaces({"127.0.0.1", "localhost"}, host)), (Addresses{"lo0"}));
}

// A host whose report writes fail.
class FailingReportsHost : public TestSupport::TestServerHost {
public:
    void LoginSuccess(const std::string&, const SessionID&, const std::string&) override
    {
        throw std::runtime_error("login report full");
    }
    void CreateMountDirectory(const std::string&, const std::string&, const SessionID&, const std::string&) override
    {
        throw std::runtime_error("report full");
    }
    // Fails for the item named "second" before the base class can record the call. Of first,
    // second and third, two calls are therefore counted, which shows that a failed report does not
    // keep later items from being reported.
    void RemoveFileOrDirectory(const Veltrane::Core::Types::IO::AbsoluteFileInformation& item,
                               const std::string& userName, const SessionID& sessionID,
                               const std::string& remoteAddress) override
    {
        if (item.GetPath().filename() == "second")
            throw std::runtime_error("report full");
        TestServerHost::RemoveFileOrDirectory(item, userName, sessionID, remoteAddress);
    }
};

// Failures of the restart banner and of the mount directory report reach the caller, with a prefix
// that says which report failed. Failures of the login and removal reports are only traced, so the
// action they describe goes on.
TEST(ServerReports, WhatStopsTheCallerAndWhatIsOnlyTraced)
{
    TestSupport::TraceCapture trace(Pal::Diagnostics::TraceLevel::Info);
    FailingReportsHost host;
    ServerCallbacks callbacks;
    callbacks.SetConfiguration(&host);
    const ServerReports reports(callbacks);
    // No user report: no banner, and no failure for the missing object.
    EXPECT_EQ(FailureOf([&] { reports.WriteTransferReportRestartBanner(); }), "<no failure>");
    // Setting the user report is what makes the banner due, because the transfer report needs one.
    // The transfer report object itself is still absent, and now that is a failure.
    callbacks.SetUserReport(&host);
    EXPECT_EQ(FailureOf([&] { reports.WriteTransferReportRestartBanner(); }),
              "Failed to write restart bannder to the transfer report: The transfer report callback has not been set");
    EXPECT_EQ(FailureOf([&] { reports.ReportLoginSuccess("alice", SessionID::NewID(), "h:1"); }), "<no failure>");
    EXPECT_TRUE(trace.Contains("3:Failed to report 'login success' to the user report"));
    EXPECT_EQ(FailureOf([&] { reports.ReportCreateMountDirectory("alice", SessionID::NewID(), "h:1", "Files", "d"); }),
              "Failed to write user report for create mount directory: report full");
    for (const char* name : {"first", "second", "third"})
        reports.ReportRemoveFileOrDirectory("alice", SessionID::NewID(), "h:1",
                                            Veltrane::Core::Types::IO::AbsoluteFileInformation(host.Root() + "/" + name));
    EXPECT_EQ(host.CountCalls("RemoveFileOrDirectory"), 2u);
    EXPECT_TRUE(trace.Contains("3:Failed to write user report for remove file or directory: report full"));
}

TEST(ServerTransferMonitor, AnIdleMonitorRefusesEveryTributaryAndReportsNothing)
{
    // Declared first and so destroyed last: the monitor and the sockets made below are gone before
    // the platform scope ends.
    Pal::InitializationScope platform;
    Transfer::ServerTransferMonitor monitor;
    const TransferID transferID = TransferID::NewID();
    const Veltrane::Core::Common::Channel::LegacyTributaryHeader header(SessionID::NewID(), transferID);
    // The header is well formed, but the monitor has no transfer it could belong to. The failure
    // quotes the identifier from the header, as the monitor has none to show.
    EXPECT_EQ(FailureOf([&] { monitor.GetPlanSource(header); }),
              "Open data channel invalid transfer identifier: " + transferID.ToString());
    EXPECT_EQ(FailureOf([&] { monitor.AttachTcpTributary(header, Pal::Network::Socket(), {}, WorkUnitList()); }),
              "Open data channel invalid transfer identifier: " + transferID.ToString());
    Veltrane::Core::Common::Channel::TransferStatusRecord record;
    EXPECT_FALSE(monitor.GetStatus(record));
    EXPECT_TRUE(monitor.GetFileEntries(10).empty());
    // Setting a limit without a transfer must pass quietly; an exception here would fail the test.
    monitor.SetBandwidthLimit(BandwidthBitsPerSecond(1000));
    EXPECT_TRUE(monitor.GetTransferID().IsEmpty());

    // A registered transfer refuses another transfer's header.
    Transfer::ServerTransferRecord registered;
    registered.transferID = TransferID::NewID();
    // The record is moved into the monitor and must not be read afterwards. Its identifier differs
    // from the one in the header, so both calls below are refused as they were before Start.
    monitor.Start("alice", "h:1", std::move(registered));
    EXPECT_EQ(FailureOf([&] { monitor.GetPlanSource(header); }),
              "Open data channel invalid transfer identifier: " + transferID.ToString());
    EXPECT_EQ(FailureOf([&] { monitor.AttachTcpTributary(header, Pal::Network::Socket(), {}, WorkUnitList()); }),
              "Open data channel invalid transfer identifier: " + transferID.ToString());
}

// When all places are taken, a newcomer gets one only if some address holds at least two more than
// its own. The place then comes from the address that holds the most, and on a tie from the one
// whose oldest connection has waited longest.
TEST(PendingConnectionLimits, ANewcomerTakesThePlaceOfTheOldestOfTheAddressThatHoldsTheMost)
{
    // Three a peer, six in all.
    const auto limits = PendingConnectionLimits::Create(3, 6);
    // The wake callbacks refer to this vector, so it is declared before the map of tickets and
    // outlives them.
    std::vector<std::string> woken;
    std::map<std::string, PendingConnectionLimits::Ticket> held;
    // The first letter of a name stands for the peer address and the whole name for one
    // connection, so a1 and a2 share the address a.
    const auto admit = [&](const std::string& name) {
        PendingConnectionLimits::Ticket ticket = limits->TryAdmit(name.substr(0, 1));
        if (!ticket)
            return false;
        // The name is captured by value, because the wake may run long after this call, when a
        // later newcomer takes the place.
        ticket.SetWake([&woken, name] { woken.push_back(name); });
        // A ticket holds its place for as long as it lives. Keeping it in the map keeps the
        // connection pending, and erasing the entry gives the place back.
        held[name] = std::move(ticket);
        return true;
    };
    // Fills all six places, a1 first, so a1 is the oldest of all. The cases below count on exactly
    // this state, hence the ASSERT.
    for (const char* name : {"a1", "a2", "a3", "b1", "b2", "b3"})
        ASSERT_TRUE(admit(name)) << name;
    // The limit of the address is checked before anybody's place is taken: a4 is refused and no
    // other connection is woken.
    EXPECT_FALSE(admit("a4")); // its own address is at the limit
    EXPECT_TRUE(woken.empty());

    struct Case {
        const char* newcomer;
        bool admitted;
        // All names woken so far, not just those of this step, so a refused newcomer repeats the
        // list of the case before it.
        std::vector<std::string> woken;
    };
    const Case cases[] = {
        // a and b hold three each; a's oldest waited longest.
        {"c1", true, {"a1"}},
        // b holds the most now.
        {"c2", true, {"a1", "b1"}},
        // Everyone holds two: nobody holds more than c.
        {"c3", false, {"a1", "b1"}},
        // A new address: of those that hold two, a's oldest waited longest.
        {"d1", true, {"a1", "b1", "a2"}},
        // b and c hold only one more than d: a place taken from them would
        // only move the surplus, and its peer's new connection would take
        // one back from another in turn.
        {"d2", false, {"a1", "b1", "a2"}},
    };
    // The cases build on each other and must keep their order. Before c2, for example, a holds
    // two, b three and c one, so b is two ahead of c and b1 has to go.
    for (const Case& test : cases) {
        EXPECT_EQ(admit(test.newcomer), test.admitted) << test.newcomer;
        EXPECT_EQ(woken, test.woken) << test.newcomer;
        // A taken place passes to the newcomer at once, so the count stays at six even though the
        // ticket that lost it is still in the map.
        EXPECT_EQ(limits->GetPendingCount(), 6u) << test.newcomer;
    }

    // A place that was taken is not given back twice; a wake set after it
    // was taken runs at once.
    held.erase("a1");
    EXPECT_EQ(limits->GetPendingCount(), 6u);
    held["a2"].SetWake([&woken] { woken.push_back("a2 again"); });
    EXPECT_EQ(woken.back(), "a2 again");
    // b2 never lost its place, so erasing it does free one. The count falls to five, and e1 then
    // gets in without waking anybody: the four entries are a1, b1, a2 and "a2 again".
    held.erase("b2");
    EXPECT_EQ(limits->GetPendingCount(), 5u);
    EXPECT_TRUE(admit("e1"));
    EXPECT_EQ(woken.size(), 4u);
    // The map still holds tickets whose places were taken, such as b1. They must not be subtracted
    // again, or the count would not end at zero.
    held.clear();
    EXPECT_EQ(limits->GetPendingCount(), 0u);
}

// Every transfer to a share does its disk work through one processor, one
// task at a time; simulated transfers, which touch no file, never share
// the real one.
TEST(SegmentProcessorRegistry, OneProcessorPerShareAndKindOfIoUntilTheServerStops)
{
    SegmentProcessorRegistry registry;
    // The share name and the simulated flag together form the key; the remaining argument stays
    // empty, as it plays no part in these comparisons.
    const auto processor = [&registry](const std::string& share, bool simulated) {
        return registry.GetOrCreateSharedEntry(share, simulated, {});
    };
    const auto files = processor("Files", false);
    const auto simulated = processor("Files", true);
    const auto home = processor("Home", false);
    // Two null results would compare equal and make the checks below pass for nothing, so the test
    // stops here if one is missing.
    ASSERT_TRUE(files && simulated && home);
    EXPECT_EQ(processor("Files", false), files);
    EXPECT_EQ(processor("Files", true), simulated);
    EXPECT_NE(simulated, files);
    EXPECT_NE(home, files);
    EXPECT_NE(processor("Home", true), simulated);

    // Stop empties the real-disk entries alone.
    registry.ClearRealDiskEntries();
    // Asking again after the clearing creates a new processor, which is then kept like the first
    // one. The simulated entry was not touched and is still the same.
    const auto again = processor("Files", false);
    EXPECT_NE(again, files);
    EXPECT_EQ(processor("Files", false), again);
    EXPECT_EQ(processor("Files", true), simulated);
}

// A share's processor writes nothing through a folder of the share that a
// local user replaced by a link once the request's path was checked.
TEST(SegmentProcessorRegistry, ASharesProcessorWritesNothingThroughAFolderReplacedByALink)
{
    namespace Segments = Veltrane::Core::Common::Segments;
    TestSupport::TempDir folder;
    boost::filesystem::create_directories(folder / "share");
    boost::filesystem::create_directories(folder / "outside");
    // The link is in place before the write is queued, which gives the state after such a
    // replacement: share/sub/file now leads into the outside folder.
    boost::filesystem::create_directory_symlink(folder / "outside", folder / "share/sub");
    SegmentProcessorRegistry registry;
    const auto processor = registry.GetOrCreateSharedEntry("Files", false, {});

    const Veltrane::Core::Types::IO::AbsoluteFileInformationWithResumeOffset entry{
        Veltrane::Core::Types::IO::AbsoluteFileInformation(folder / "share/sub/file", 4, 0644,
                                                            Pal::Time::UtcDateTime::MinValue(), false),
        0};
    const Veltrane::Core::Common::Filer::FilerWorkUnitList units{
        Veltrane::Core::Common::Filer::FilerWorkUnit(entry, 0, 4, 0, 0, false)};
    auto segment = std::make_shared<Segments::SegmentBuffer>(4096);
    segment->SetReceivedBytes(4096);
    // The state and the running flag are handed over by address and by reference, so both must
    // stay alive until the queued write has ended.
    Segments::AdditionalSegmentState state;
    std::atomic<bool> running{true};
    auto written =
        processor->EnqueueWriteSegmentToDisk(units, segment, TransferID::NewID(), &state, running, [] {});
    // The failure names the folder that is a link and not the file below it: the write stops on
    // the way down the path.
    const std::string link = folder / "share/sub";
    EXPECT_EQ(FailureOf([&] { written.get(); }),
              "Make directory '\"" + link + "\"' failed: \"" + link + "\" is a symbolic link.");
    // The failure alone would not show that nothing was touched first, so the link's target must
    // be empty as well.
    EXPECT_TRUE(boost::filesystem::is_empty(folder / "outside"));
}

// A registered transfer whose data channel cannot start (here it has no
// disk segment processor) lets the connection it took go at once, so that
// the client sees it end instead of writing into a connection nobody reads.
TEST(ServerTransferMonitor, ATransferThatCannotStartLetsItsConnectionGo)
{
    Pal::InitializationScope platform;
    for (const bool udp : {false, true}) {
        SCOPED_TRACE(udp ? "UDP" : "TCP");
        Transfer::ServerTransferMonitor monitor;
        Transfer::ServerTransferRecord registered;
        // Kept apart from the record, which is moved into the monitor before the header is built.
        const TransferID transferID = TransferID::NewID();
        registered.transferID = transferID;
        monitor.Start("alice", "h:1", std::move(registered));
        const Veltrane::Core::Common::Channel::LegacyTributaryHeader header(SessionID::NewID(), transferID);
        bool ended = false;
        std::string failure;
        if (udp) {
            ChannelTest::ConnectedUdtPair pair = ChannelTest::ConnectUdtOverLoopback();
            // The server's end is moved into the monitor, so only the monitor can close it. The
            // failure must come out of the attach call itself.
            failure = FailureOf([&] { monitor.AttachUdpTributary(header, std::move(pair.server), {}, WorkUnitList()); });
            // Checked while the monitor still exists: the end that the client sees comes from the
            // failed attach and not from the monitor's destructor.
            ended = ServerTest::SeesTheConnectionEnd(pair.client, std::chrono::seconds(10));
        } else {
            NetworkTest::ConnectedPair pair = NetworkTest::ConnectOverLoopback();
            failure = FailureOf([&] { monitor.AttachTcpTributary(header, std::move(pair.server), {}, WorkUnitList()); });
            ended = ServerTest::SeesTheConnectionEnd(pair.client, std::chrono::seconds(10));
        }
        EXPECT_EQ(failure, "Null pointer: segmentProcessor");
        EXPECT_TRUE(ended);
        Veltrane::Core::Common::Channel::TransferStatusRecord record;
        // The failed start leaves no transfer behind that would report a status.
        EXPECT_FALSE(monitor.GetStatus(record));
    }
}

// The session is looked up before the other arguments matter. CancelTransfer, for instance, also
// gets an unknown transfer, and DropSession a null pointer, yet the failure names the session each
// time.
TEST(ServerSessionManager, EverySessionOperationNamesTheUnknownSession)
{
    Session::ServerSessionManager manager;
    const SessionID sessionID = SessionID::NewID();
    const std::string expected = "Session not found: " + sessionID.ToString();
    const std::function<void()> operations[] = {
        [&] { manager.FindSessionLocked(sessionID); },
        [&] { manager.GetSoftwareVersion(sessionID); },
        [&] { manager.CancelTransfer(sessionID, TransferID::NewID()); },
        [&] { manager.SetBandwidthLimit(sessionID, boost::none); },
        [&] { manager.GetFileEntries(sessionID, 3); },
        [&] { manager.TakePendingDownloadFiles(sessionID); },
        [&] { manager.GetOverallStatus(sessionID, {}, 0, {}); },
        [&] { manager.GetOverallStatusOfSessions(sessionID, {}, 0); },
        [&] { manager.DropSession(sessionID, nullptr); },
    };
    for (const auto& operation : operations)
        EXPECT_EQ(FailureOf(operation), expected);
}

TEST(ServerMain, OpeningWithoutAConfigurationFailsAndLeavesNothingRunning)
{
    Pal::InitializationScope platform;
    // Counted before the server exists, so that the last check can show that the destructor ends
    // the serializer too. The count taken inside the block includes it.
    const std::size_t before = TestSupport::ThreadCount();
    {
        ServerMain server;
        // The serializer, for the whole life of the object.
        const std::size_t idle = TestSupport::ThreadCount();
        EXPECT_EQ(FailureOf([&] { server.Open(ServerApplicationID::NewID()); }),
                  "The configuration callback has not been set");
        EXPECT_EQ(TestSupport::ThreadCountSettlingAt(idle), idle);
        // Stop must be harmless after a failed Open, and a second time as well; an exception from
        // either call would fail the test.
        server.Stop();
        server.Stop();

        TestSupport::TestServerHost host;
        server.SetConfigurationCallback(&host);
        server.SetUserReportCallback(&host);
        // With a configuration set, Open gets as far as the restart banner before it fails. The
        // thread count shows that this later failure leaves nothing running either.
        EXPECT_EQ(
            FailureOf([&] { server.Open(ServerApplicationID::NewID()); }),
            "Failed to write restart bannder to the transfer report: The transfer report callback has not been set");
        EXPECT_EQ(TestSupport::ThreadCountSettlingAt(idle), idle);
        EXPECT_EQ(server.GetSessionCount(), 0u);
    }
    EXPECT_EQ(TestSupport::ThreadCountSettlingAt(before), before);
}

// A server without one of its listeners would announce a port that nobody
// serves: every UDP transfer, say, would fail after its connect time-out.
TEST(ServerMain, APortInUseFailsOpenNamingItAndLeavesNothingRunning)
{
    // The ports are fixed numbers, so the test needs a network of its own, where no other program
    // holds them and where taking them disturbs nobody.
    if (!TestSupport::EnterPrivateNetwork())
        GTEST_SKIP() << "no network namespace of our own";
    Pal::InitializationScope platform;
    // No earlier test's port or thread is left to count or to take.
    TestSupport::WaitForClosedTransportConnections();
    struct Case {
        // TCP and UDP have separate port spaces, so a port must be taken with the same socket type
        // as the listener that is to fail.
        int type;
        int port;
        std::string failure; // its beginning
    };
    const Case cases[] = {
        {SOCK_STREAM, 30303, "Cannot listen on the control port 30303 of 127.0.0.1: Bind to '127.0.0.1:30303' failed."},
        {SOCK_STREAM, 30304, "Cannot listen on the TCP data port 30304 of 127.0.0.1: Bind to '127.0.0.1:30304' failed."},
        {SOCK_DGRAM, 5001, "Cannot listen on the UDP data port 5001 of 127.0.0.1: Socket bind failed for 127.0.0.1:5001"},
    };
    TestSupport::TestServerHost host;
    ServerMain server;
    host.Attach(server);
    const std::size_t idle = TestSupport::ThreadCount();
    for (const Case& test : cases) {
        // Holds the port for one round only, so each case meets a single taken port and the open
        // after the loop finds all of them free.
        const TestSupport::TakenPort taken(test.type, test.port);
        // Lives outside the lambda, so that the future is kept should Open succeed. It stays
        // invalid when Open throws, because the assignment then never happens.
        std::future<void> stopped;
        const std::string failure = FailureOf([&] { stopped = server.Open(ServerApplicationID::NewID()); });
        // rfind from position 0 finds the text only at the very beginning, so whatever follows it
        // in the message may vary.
        EXPECT_EQ(failure.rfind(test.failure, 0), 0u) << failure;
        EXPECT_FALSE(stopped.valid()) << "serving without port " << test.port;
        EXPECT_EQ(TestSupport::ThreadCountSettlingAt(idle), idle) << test.failure;
        try {
            server.Stop();
        } catch (const std::exception&) {
        }
        // Waiting on an invalid future is undefined, and this one is valid only if Open succeeded
        // against expectation.
        if (stopped.valid())
            stopped.wait();
    }
    // With the ports free, the same server opens and serves.
    std::future<void> stopped = server.Open(ServerApplicationID::NewID());
    ServerTest::ControlConnection connection;
    EXPECT_EQ(ServerTest::Login(connection, TestSupport::Alice)->udpPort, boost::make_optional(5001));
    server.Stop();
    stopped.wait();
}

// Whichever listener thread runs first: the ports follow the list, as the
// listing at trace level 3 shows them.
TEST(ServerMain, UdpPortsFollowTheListenAddressesAtEveryTraceLevel)
{
    if (!TestSupport::EnterPrivateNetwork())
        GTEST_SKIP() << "no network namespace of our own";
    TestSupport::AddLoopbackAddress("lo:1", "10.200.0.1");
    Pal::InitializationScope platform;
    // The listing of the ports is not traced at this level, so the right ports cannot come from
    // the listing having asked for them in order. The capture has to last through both halves of
    // the test.
    const TestSupport::TraceCapture belowTheListing(Pal::Diagnostics::TraceLevel::Warning);
    TestSupport::TestServerHost host;
    host.SetListenInterfaces({"10.200.0.1"});
    {
        // The ports are taken before any listener thread starts.
        ServerMain::Impl state;
        state.callbacks.SetConfiguration(&host);
        state.UpdateListenInterfaces();
        ASSERT_EQ(state.listenInterfaces.size(), 2u);
        EXPECT_EQ(state.sessionManager.GetUdpPortForAddress("10.200.0.1"), 5002);
        EXPECT_EQ(state.sessionManager.GetUdpPortForAddress("127.0.0.1"), 5001);
    }
    ServerMain server;
    host.Attach(server);
    std::future<void> stopped = server.Open(ServerApplicationID::NewID());
    // Again the address with the higher port comes first, so the order in which clients log in
    // cannot produce the expected numbers.
    for (const auto& [address, port] : {std::make_pair("10.200.0.1", 5002), std::make_pair("127.0.0.1", 5001)}) {
        ServerTest::ControlConnection connection(address);
        EXPECT_EQ(ServerTest::Login(connection, TestSupport::Alice)->udpPort, boost::make_optional(port)) << address;
        Pal::Network::UdtSocket data;
        // The login only announces a port. Connecting to it shows that a UDP listener serves that
        // very address and port.
        EXPECT_NO_THROW(data.Connect(address, port, 5)) << address << ":" << port;
    }
    server.Stop();
    stopped.wait();
}

TEST(ServerTlsFiles, TheMachineWideFilesWinOverTheBareNames)
{
    TestSupport::TestServerHost host; // points the machine-wide folder into its own
    // The machine-wide folder holds neither file yet, so both paths fall back to the bare names.
    EXPECT_EQ(GetDefaultServerCertificatePath(), "veltrane.crt");
    EXPECT_EQ(GetDefaultServerKeyPath(), "veltrane.key");
    const std::string folder = GetApplicationDataFolder();
    EXPECT_EQ(folder, host.Root() + "/machine/Qov/Veltrane");
    // Only the certificate is written. Its path changes while the key keeps the bare name, because
    // each of the two files is looked for on its own.
    TestSupport::WriteFile(folder + "/veltrane.crt", "certificate");
    EXPECT_EQ(GetDefaultServerCertificatePath(), folder + "/veltrane.crt");
    EXPECT_EQ(GetDefaultServerKeyPath(), "veltrane.key");
}

} // namespace
