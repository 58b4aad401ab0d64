/*
 * Exercises the flat socket calls end to end over loopback, with listener, client and accepted
 * socket living in one process and named by integer ids. A failure shows as -1 or false, and its
 * number and text are read from a last error kept for the calling thread, so it has to be read on
 * the thread that failed. Calls that may block run on a second thread where another call must end
 * them. Many tests follow a socket past its close, when its id still has a status until a later
 * sweep frees it. The tests share one process-wide transport.
 */
#include "support/private_network.h"
#include "tests/udt/udt_test_support.h"
#include "udt/socket_manager.h"
#include "udt/udt.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using UdtTest::LocalPort;
using UdtTest::Loopback;

using UdtTest::AsAddress;

// The option calls take a plain int, which also lets a test pass numbers with no name in the enum.
int Option(UDT::UdtOption option)
{
    return static_cast<int>(option);
}

// Port 0 makes the system choose a free port, so tests do not collide; LocalPort tells which one
// it was. A failed bind is recorded as a test failure, but the id is returned all the same. The
// caller closes it.
int BoundSocket()
{
    const int id = UDT::socket(AF_INET, 1, 0);
    const sockaddr_in address = Loopback(0);
    EXPECT_EQ(0, UDT::bind(id, AsAddress(address), sizeof(address))) << UDT::last_error_text();
    return id;
}

TEST(FlatInterface, AThreadWithoutFailuresReadsSuccess)
{
    // The runner's own thread may still hold an error from an earlier test, so this needs a new
    // thread.
    std::thread([] {
        EXPECT_EQ(0, UDT::last_error_code());
        EXPECT_STREQ("Success.", UDT::last_error_text());
        EXPECT_EQ(0, UDT::last_error().GetMajor());
        EXPECT_EQ(0, UDT::last_error().GetMinor());
    }).join();
}

TEST(FlatInterface, TheLastErrorStaysUntilTheNextFailure)
{
    std::thread([] {
        EXPECT_EQ(-1, UDT::listen(123456789, 1));
        EXPECT_EQ(5004, UDT::last_error_code());
        EXPECT_STREQ("Operation not supported: Invalid socket ID.", UDT::last_error_text());
        const Udt::UdtException& error = UDT::last_error();
        EXPECT_EQ(5, error.GetMajor());
        EXPECT_EQ(4, error.GetMinor());
        EXPECT_EQ(5004, error.GetErrorCode());
        EXPECT_STREQ(UDT::last_error_text(), error.what());
        // These calls succeed, and success does not reset the last error: 5004 from the failed
        // listen is still there.
        const int id = BoundSocket();
        EXPECT_EQ(5004, UDT::last_error_code());
        // Closing an unknown id fails without recording anything.
        EXPECT_EQ(-1, UDT::close(987654321));
        EXPECT_EQ(5004, UDT::last_error_code());
        EXPECT_EQ(0, UDT::close(id));
    }).join();
}

// One socket moves from made to bound to listening, and the refusals are tried in the state where
// they apply, so the order of the steps matters.
TEST(FlatInterface, RefusesOperationsOutOfOrder)
{
    const int id = UDT::socket(AF_INET, 1, 0);
    ASSERT_GE(id, 0);
    EXPECT_EQ(-1, UDT::listen(id, 4));
    EXPECT_EQ(5005, UDT::last_error_code()) << "listen on an unbound socket";
    const sockaddr_in address = Loopback(0);
    // The refused call must leave the socket unbound, or the correct bind after it would fail as a
    // second one.
    EXPECT_EQ(-1, UDT::bind(id, AsAddress(address), 28));
    EXPECT_EQ(5003, UDT::last_error_code()) << "an IPv6 length on an IPv4 socket";
    ASSERT_EQ(0, UDT::bind(id, AsAddress(address), sizeof(address)));
    EXPECT_EQ(-1, UDT::bind(id, AsAddress(address), sizeof(address)));
    EXPECT_EQ(5000, UDT::last_error_code()) << "a second bind";
    EXPECT_STREQ("Operation not supported.", UDT::last_error_text());
    EXPECT_EQ(-1, UDT::listen(id, 0));
    EXPECT_EQ(5003, UDT::last_error_code()) << "a backlog of 0";
    EXPECT_EQ(-1, UDT::accept(id, nullptr, nullptr));
    EXPECT_EQ(5006, UDT::last_error_code()) << "accept before listen";
    ASSERT_EQ(0, UDT::listen(id, 4));
    EXPECT_EQ(0, UDT::listen(id, 8)) << "listening twice is harmless";
    sockaddr_in peer{};
    int length = sizeof(peer);
    // A listening socket has no peer, so this gives the same number as sending on it does below.
    EXPECT_EQ(-1, UDT::getpeername(id, reinterpret_cast<sockaddr*>(&peer), &length));
    EXPECT_EQ(2002, UDT::last_error_code());
    char byte = 0;
    int count = 0;
    EXPECT_FALSE(UDT::send(id, &byte, 1, &count));
    // A failed send sets the count to -1, which differs from the 0 that a receive time-out leaves.
    EXPECT_EQ(-1, count);
    EXPECT_EQ(2002, UDT::last_error_code());
    // With no sets and no time-out the call has nothing to wait for, and it is refused instead of
    // blocking.
    EXPECT_EQ(-1, UDT::select(0, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(5003, UDT::last_error_code());
    EXPECT_EQ(-1, UDT::socket(AF_UNIX, 1, 0));
    EXPECT_EQ(5003, UDT::last_error_code());
    EXPECT_EQ(0, UDT::close(id));
}

TEST(FlatInterface, OptionsFollowTheirTable)
{
    const int id = UDT::socket(AF_INET, 1, 0);
    // Returns 0 or the error number, so one comparison covers both the refusal and its reason.
    auto set = [id](UDT::UdtOption option, int value) {
        return UDT::setsockopt(id, Option(option), &value, sizeof(value)) == 0 ? 0 : UDT::last_error_code();
    };
    auto get = [id](UDT::UdtOption option) {
        int value = 0;
        int length = sizeof(value);
        EXPECT_EQ(0, UDT::getsockopt(id, Option(option), &value, &length)) << UDT::last_error_text();
        return value;
    };
    EXPECT_EQ(5003, set(UDT::UdtOption::Mss, 75));
    // A value too large is accepted and reduced, while the one too small above is refused.
    EXPECT_EQ(0, set(UDT::UdtOption::Mss, 70000));
    EXPECT_EQ(65536, get(UDT::UdtOption::Mss)) << "capped at the UDP buffers";
    EXPECT_EQ(0, set(UDT::UdtOption::Mss, 1500));
    // A small window is raised to 32, but 0 is refused, not raised.
    EXPECT_EQ(0, set(UDT::UdtOption::FlightFlagSize, 20));
    EXPECT_EQ(32, get(UDT::UdtOption::FlightFlagSize));
    EXPECT_EQ(5003, set(UDT::UdtOption::FlightFlagSize, 0));
    EXPECT_EQ(0, set(UDT::UdtOption::FlightFlagSize, 25600));
    EXPECT_EQ(0, set(UDT::UdtOption::ReceiveBuffer, 1000));
    // The minimum depends on the MSS set above: 1500 less 28 bytes of IPv4 and UDP headers is
    // 1472, and 32 times 1472 is 47104. Another MSS would give another number here.
    EXPECT_EQ(47104, get(UDT::UdtOption::ReceiveBuffer)) << "at least 32 packets";
    EXPECT_EQ(0, set(UDT::UdtOption::SendTimeout, 250));
    EXPECT_EQ(250, get(UDT::UdtOption::SendTimeout));
    // These numbers fail with 5000, not supported, and not with 5003, which stands for a bad value
    // of an option that exists.
    for (int unsupported : {10, 11, 17, 18, 19, 20, 21}) {
        int value = 0;
        EXPECT_EQ(-1, UDT::setsockopt(id, unsupported, &value, sizeof(value))) << unsupported;
        EXPECT_EQ(5000, UDT::last_error_code()) << unsupported;
    }
    EXPECT_EQ(static_cast<int>(UDT::UdtSocketStatus::Init), get(UDT::UdtOption::State));
    UDT::UdtLinger linger{};
    // Four bytes are too few for the structure, so the read is refused. The full size then yields
    // the defaults: lingering on, for 180 seconds.
    int length = 4;
    EXPECT_EQ(-1, UDT::getsockopt(id, Option(UDT::UdtOption::Linger), &linger, &length));
    EXPECT_EQ(5003, UDT::last_error_code());
    length = sizeof(linger);
    EXPECT_EQ(0, UDT::getsockopt(id, Option(UDT::UdtOption::Linger), &linger, &length));
    EXPECT_EQ(1, linger.on);
    EXPECT_EQ(180, linger.seconds);

    const sockaddr_in address = Loopback(0);
    ASSERT_EQ(0, UDT::bind(id, AsAddress(address), sizeof(address)));
    EXPECT_EQ(5001, set(UDT::UdtOption::Mss, 1400)) << "the MSS is fixed once bound";
    // Binding alone moves the state from Init to Opened; no listen or connect is needed.
    EXPECT_EQ(static_cast<int>(UDT::UdtSocketStatus::Opened), get(UDT::UdtOption::State));
    EXPECT_EQ(0, UDT::close(id));
}

TEST(FlatInterface, OptionReadsWithoutALengthFail)
{
    const int id = UDT::socket(AF_INET, 1, 0);
    void* controller = nullptr;
    // The state is checked before the length here: an unopened socket gives 5005, although the
    // length is null as well. The MSS can be read before opening, so there the null length itself
    // is reported, as 5003.
    EXPECT_EQ(-1, UDT::getsockopt(id, Option(UDT::UdtOption::CongestionControl), &controller, nullptr));
    EXPECT_EQ(5005, UDT::last_error_code()) << "not open yet";
    int value = 0;
    EXPECT_EQ(-1, UDT::getsockopt(id, Option(UDT::UdtOption::Mss), &value, nullptr));
    EXPECT_EQ(5003, UDT::last_error_code());
    EXPECT_EQ(0, UDT::close(id));
}

// A listener, a client connected to it and the socket it accepted.
struct Connected {
    int listener = -1;
    int client = -1;
    int server = -1;
};

// The accept runs on its own thread while this one connects. ConnectTo below shows the other
// order, where the connection is already waiting when accept is called. The caller closes all
// three sockets.
Connected ConnectedSockets()
{
    Connected sockets;
    sockets.listener = BoundSocket();
    EXPECT_EQ(0, UDT::listen(sockets.listener, 4));
    // The lambda reads the listener id from this frame, so the result has to be fetched before the
    // function returns.
    auto accepted = std::async(std::launch::async, [&] { return UDT::accept(sockets.listener, nullptr, nullptr); });
    sockets.client = UDT::socket(AF_INET, 1, 0);
    const sockaddr_in address = Loopback(LocalPort(sockets.listener));
    EXPECT_EQ(0, UDT::connect(sockets.client, AsAddress(address), sizeof(address))) << UDT::last_error_text();
    sockets.server = accepted.get();
    return sockets;
}

TEST(FlatInterface, ReceiveTimeOutReturnsWithoutData)
{
    const auto [listener, client, server] = ConnectedSockets();
    ASSERT_GE(server, 0);

    const int timeoutMs = 200;
    ASSERT_EQ(0, UDT::setsockopt(client, Option(UDT::UdtOption::ReceiveTimeout), &timeoutMs, sizeof(timeoutMs)));
    char buffer[16];
    // The 7 shows that a time-out overwrites the count with 0.
    int received = 7;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(UDT::recv(client, buffer, sizeof(buffer), &received));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(0, received);
    // The bound lies 10 ms under the time-out, to allow for timers that end slightly early.
    EXPECT_GE(elapsed, std::chrono::milliseconds(190));
    EXPECT_LT(elapsed, std::chrono::seconds(2));

    sockaddr_in peer{};
    int length = sizeof(peer);
    ASSERT_EQ(0, UDT::getpeername(server, reinterpret_cast<sockaddr*>(&peer), &length));
    EXPECT_EQ(static_cast<int>(sizeof(sockaddr_in)), length);
    EXPECT_EQ(htonl(INADDR_LOOPBACK), peer.sin_addr.s_addr);
    // Running out of time does not harm the connection; both ends can go on using it.
    EXPECT_EQ(UDT::UdtSocketStatus::Connected, UDT::socket_state(client));
    UDT::close(client);
    UDT::close(server);
    UDT::close(listener);
}

TEST(FlatInterface, ConnectToNobodyTimesOut)
{
    // A bound UDP port that never answers.
    const int silent = BoundSocket();
    const int client = UDT::socket(AF_INET, 1, 0);
    const sockaddr_in address = Loopback(LocalPort(silent));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, UDT::connect(client, AsAddress(address), sizeof(address)));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(1001, UDT::last_error_code());
    EXPECT_STREQ("Connection setup failure: connection time out.", UDT::last_error_text());
    // The client has to keep trying for about three seconds before it gives up with 1001.
    EXPECT_GE(elapsed, std::chrono::seconds(3));
    EXPECT_LT(elapsed, std::chrono::seconds(5));
    EXPECT_EQ(UDT::UdtSocketStatus::Opened, UDT::socket_state(client)) << "a failed connect leaves it opened";
    UDT::close(client);
    UDT::close(silent);
}

TEST(FlatInterface, AcceptEndsWhenTheListenerCloses)
{
    const int listener = BoundSocket();
    ASSERT_EQ(0, UDT::listen(listener, 4));
    // The error number is fetched inside the lambda, because the test's own thread would not see
    // the failure of this accept.
    auto accepted = std::async(std::launch::async, [&] {
        const int id = UDT::accept(listener, nullptr, nullptr);
        return std::make_pair(id, UDT::last_error_code());
    });
    // The pause lets accept block first, so that the close has a waiter to wake.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(0, UDT::close(listener));
    ASSERT_EQ(std::future_status::ready, accepted.wait_for(std::chrono::seconds(5)));
    const auto [id, code] = accepted.get();
    EXPECT_EQ(-1, id);
    // This is the number that accept gives on a socket that never listened: to the woken caller,
    // the listener is simply no longer listening.
    EXPECT_EQ(5006, code);
    // A closed listener becomes Broken, while a socket that was only bound becomes Closed.
    EXPECT_EQ(UDT::UdtSocketStatus::Broken, UDT::socket_state(listener));
}

// Whether a plain UDP socket can take the loopback port now.
bool UdpPortIsFree(int port)
{
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in address = Loopback(port);
    // Any failure to bind counts as taken. The probe is closed before the answer is returned, so
    // it does not hold the port against the caller's next bind.
    const bool free = ::bind(probe, AsAddress(address), sizeof(address)) == 0;
    ::close(probe);
    return free;
}

// A server that stops and starts again listens on the same port at once.
TEST(FlatInterface, AClosedListenerGivesItsPortBackAtOnce)
{
    const int listener = BoundSocket();
    ASSERT_EQ(0, UDT::listen(listener, 4));
    const int port = LocalPort(listener);
    // This checks the probe itself: it has to see the port as taken while the listener lives, or
    // the next result would prove nothing.
    ASSERT_FALSE(UdpPortIsFree(port));

    ASSERT_EQ(0, UDT::close(listener));
    // There is no pause before this line, so the port must be free by the time close returns, even
    // though the id itself lives on.
    EXPECT_TRUE(UdpPortIsFree(port));
    EXPECT_EQ(UDT::UdtSocketStatus::Broken, UDT::socket_state(listener)) << "the id retires as before";
    // Compare a socket that was only bound, where the second close returns -1.
    EXPECT_EQ(0, UDT::close(listener)) << "a second close does nothing";

    const int again = UDT::socket(AF_INET, 1, 0);
    const sockaddr_in address = Loopback(port);
    ASSERT_EQ(0, UDT::bind(again, AsAddress(address), sizeof(address))) << UDT::last_error_text();
    ASSERT_EQ(0, UDT::listen(again, 4)) << UDT::last_error_text();
    const int client = UDT::socket(AF_INET, 1, 0);
    // The connect completes before anyone calls accept; the connection then waits in the
    // listener's queue for the next line.
    EXPECT_EQ(0, UDT::connect(client, AsAddress(address), sizeof(address))) << UDT::last_error_text();
    const int server = UDT::accept(again, nullptr, nullptr);
    EXPECT_GE(server, 0);
    UDT::close(client);
    UDT::close(server);
    UDT::close(again);
}

TEST(FlatInterface, AClosedListenerKeepsItsPortForTheConnectionsStillOnIt)
{
    const auto [listener, client, server] = ConnectedSockets();
    ASSERT_GE(server, 0);
    const int port = LocalPort(listener);

    ASSERT_EQ(0, UDT::close(listener));
    // The accepted socket uses the listener's UDP port, so the port stays taken while that
    // connection lives.
    EXPECT_FALSE(UdpPortIsFree(port));
    const char message[] = "still here";
    int sent = 0;
    ASSERT_TRUE(UDT::send(client, message, sizeof(message), &sent));
    char buffer[sizeof(message)] = {};
    int received = 0;
    ASSERT_TRUE(UDT::recv(server, buffer, sizeof(buffer), &received));
    // The size includes the terminating zero, 11 bytes in all, which is what lets the buffer be
    // compared as a string below.
    EXPECT_EQ(static_cast<int>(sizeof(message)), received);
    EXPECT_STREQ(message, buffer);
    UDT::close(client);
    UDT::close(server);
}

// A listener bound to the address.
int ListenerOn(const sockaddr_in& address)
{
    const int id = UDT::socket(AF_INET, 1, 0);
    EXPECT_EQ(0, UDT::bind(id, AsAddress(address), sizeof(address))) << UDT::last_error_text();
    EXPECT_EQ(0, UDT::listen(id, 4)) << UDT::last_error_text();
    return id;
}

// A client connected to the listener at the address, and the listener's
// side of the connection; -1 for what could not be made.
std::pair<int, int> ConnectTo(int listener, const sockaddr_in& address)
{
    const int client = UDT::socket(AF_INET, 1, 0);
    // After a failed connect the function returns without accepting, since a blocking accept would
    // have no connection to take. The client id is still returned, so that it can be closed.
    if (UDT::connect(client, AsAddress(address), sizeof(address)) != 0) {
        ADD_FAILURE() << "connect: " << UDT::last_error_text();
        return {client, -1};
    }
    const int server = UDT::accept(listener, nullptr, nullptr);
    EXPECT_GE(server, 0) << UDT::last_error_text();
    return {client, server};
}

// A server restarted while a connection of its last run is still on the
// port listens again at once, and both runs' connections carry data.
TEST(FlatInterface, AClosedListenerLeavesItsPortToANewListenerAtOnce)
{
    const auto [listener, client, server] = ConnectedSockets();
    ASSERT_GE(server, 0);
    const sockaddr_in address = Loopback(LocalPort(listener));
    ASSERT_EQ(0, UDT::close(listener));

    // The accepted socket of the first run still uses this port, so the bind has to succeed beside
    // it.
    const int again = ListenerOn(address);
    const auto [newClient, newServer] = ConnectTo(again, address);
    ASSERT_GE(newServer, 0);
    const std::pair<int, int> pairs[] = {{client, server}, {newClient, newServer}};
    // Each message goes from a client to its own server socket. Both servers sit on the same port,
    // so a packet given to the wrong run would show up as missing data.
    for (const auto& [from, to] : pairs) {
        const char message[] = "both runs";
        int sent = 0;
        ASSERT_TRUE(UDT::send(from, message, sizeof(message), &sent));
        char buffer[sizeof(message)] = {};
        int received = 0;
        ASSERT_TRUE(UDT::recv(to, buffer, sizeof(buffer), &received));
        EXPECT_STREQ(message, buffer);
    }
    // The old listener retires as before, and takes nothing from the new one.
    const auto start = std::chrono::steady_clock::now();
    // Freeing happens in the background, so the status is polled every 50 ms, for at most 8
    // seconds.
    while (UDT::socket_state(listener) != UDT::UdtSocketStatus::NonExistent
        && std::chrono::steady_clock::now() - start < std::chrono::seconds(8))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(UDT::UdtSocketStatus::NonExistent, UDT::socket_state(listener));
    // Connecting again after the old listener is gone shows that freeing it removed neither the
    // port nor the new listener.
    const auto [third, thirdServer] = ConnectTo(again, address);
    for (int id : {third, thirdServer, newClient, newServer, again, client, server})
        UDT::close(id);
}

// The last connection on a port that no listener holds any more is freed a
// moment after its close, and the port with it: a listener bound to the
// port at any time meanwhile, before, while or after the transport gives
// the port back, gets it.
TEST(FlatInterface, APortBeingGivenBackAfterItsLastConnectionTakesANewListenerAtAnyTime)
{
    const auto [listener, client, server] = ConnectedSockets();
    ASSERT_GE(server, 0);
    const sockaddr_in address = Loopback(LocalPort(listener));
    // With the listener and both ends closed, nothing but the pending clean-up still holds the
    // port.
    for (int id : {listener, client, server})
        UDT::close(id);

    const auto start = std::chrono::steady_clock::now();
    bool given = false; // the old connection is gone and its port with it
    while (!given && std::chrono::steady_clock::now() - start < std::chrono::seconds(8)) {
        // The status is read before the bind, so the round that first sees the old connection gone
        // still tries the port once more. That covers the moment after the port was given back as
        // well as those before it.
        given = UDT::socket_state(server) == UDT::UdtSocketStatus::NonExistent;
        const int again = UDT::socket(AF_INET, 1, 0);
        // One refused bind ends the loop, and the message tells how long after the closes it
        // happened, which shows the stage of the clean-up.
        if (UDT::bind(again, AsAddress(address), sizeof(address)) != 0) {
            ADD_FAILURE() << "after " << std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - start).count()
                          << " ms: " << UDT::last_error_text();
            UDT::close(again);
            break;
        }
        EXPECT_EQ(0, UDT::listen(again, 4)) << UDT::last_error_text();
        // Each trial listener is closed before the next round, so that the next bind meets the old
        // connection's port and not a live listener.
        UDT::close(again);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(given) << "the old connection was never freed";
}

// Each address of a port is a port of its own: a socket bound to another
// address of a port in use gets that address, not the socket already
// there, and listens beside it.
TEST(FlatInterface, ASocketBoundToAnotherAddressOfAPortInUseGetsThatAddress)
{
    const int first = BoundSocket();
    ASSERT_EQ(0, UDT::listen(first, 4));
    sockaddr_in other = Loopback(LocalPort(first));
    other.sin_addr.s_addr = htonl(0x7F000002); // 127.0.0.2
    const int second = ListenerOn(other);

    const std::pair<int, sockaddr_in> listeners[] = {{first, Loopback(LocalPort(first))}, {second, other}};
    // The accept is made on the listener that owns the address, so each connection has to arrive
    // at its own listener and not at the other one on the same port number.
    for (const auto& [listener, address] : listeners) {
        const auto [client, server] = ConnectTo(listener, address);
        UDT::close(client);
        UDT::close(server);
    }
    UDT::close(second);
    UDT::close(first);
}

// A listener made in another network namespace (as each client test makes
// its own) after a listener on the same port closed in the first: the
// connection still on the old port keeps that port, in the old namespace,
// and the new listener gets a port of its own.
TEST(FlatInterface, AListenerInAnotherNetworkNamespaceGetsAPortThere)
{
    // Entering a namespace can fail on a machine that does not permit it; then the test is
    // skipped, not failed.
    if (!TestSupport::EnterPrivateNetwork())
        GTEST_SKIP() << "no network namespace of our own";
    const auto [listener, client, server] = ConnectedSockets();
    ASSERT_GE(server, 0);
    const sockaddr_in address = Loopback(LocalPort(listener));
    ASSERT_EQ(0, UDT::close(listener));

    // The sockets above belong to the first namespace. From here on new ones belong to the second,
    // where the same port number is unused, although the transport still holds it for the old
    // connection.
    ASSERT_TRUE(TestSupport::EnterPrivateNetwork());
    const int again = ListenerOn(address);
    const auto [newClient, newServer] = ConnectTo(again, address);
    for (int id : {newClient, newServer, again, client, server})
        UDT::close(id);
}

TEST(FlatInterface, NonBlockingAcceptHasNothingToTake)
{
    const int listener = BoundSocket();
    // This option is passed as a bool, with the size of a bool, unlike the int options above.
    const bool off = false;
    ASSERT_EQ(0, UDT::setsockopt(listener, Option(UDT::UdtOption::ReceiveSynchronous), &off, sizeof(off)));
    ASSERT_EQ(0, UDT::listen(listener, 4));
    // With synchronous receiving off, accept answers at once instead of waiting, and an empty
    // queue is reported as 6002, no data.
    EXPECT_EQ(-1, UDT::accept(listener, nullptr, nullptr));
    EXPECT_EQ(6002, UDT::last_error_code());
    UDT::close(listener);
}

TEST(FlatInterface, EpollReportsAListenerWithAWaitingConnection)
{
    const int listener = BoundSocket();
    ASSERT_EQ(0, UDT::listen(listener, 4));
    const int epoll = UDT::epoll_create();
    ASSERT_GT(epoll, 0);
    const int read = 1;
    ASSERT_EQ(0, UDT::epoll_add_usock(epoll, listener, &read));
    std::set<int> ready;
    int count = -1;
    // A time-out of 0 only looks. Nobody has connected yet, so the count has to change from -1 to
    // 0.
    EXPECT_FALSE(UDT::epoll_wait(epoll, &ready, nullptr, 0, nullptr, nullptr, &count));
    EXPECT_EQ(0, count);

    const int client = UDT::socket(AF_INET, 1, 0);
    const sockaddr_in address = Loopback(LocalPort(listener));
    ASSERT_EQ(0, UDT::connect(client, AsAddress(address), sizeof(address)));
    // The time-out leaves room for the listener to be marked ready shortly after connect has
    // returned.
    EXPECT_TRUE(UDT::epoll_wait(epoll, &ready, nullptr, 2000, nullptr, nullptr, &count));
    EXPECT_EQ(std::set<int>{listener}, ready);
    const int server = UDT::accept(listener, nullptr, nullptr);
    EXPECT_GE(server, 0);
    // Taken: the listener is no longer read-ready.
    EXPECT_FALSE(UDT::epoll_wait(epoll, &ready, nullptr, 0, nullptr, nullptr, &count));

    int readArray[2];
    int readCount = 2;
    // The array form reports a wait with nothing ready as a failure, -1 with 6003, where the set
    // form just returns false.
    EXPECT_EQ(-1, UDT::epoll_wait_arrays(epoll, readArray, &readCount, nullptr, nullptr, 0));
    EXPECT_EQ(6003, UDT::last_error_code());
    UDT::epoll_close(epoll);
    UDT::close(client);
    UDT::close(server);
    UDT::close(listener);
}

TEST(FlatInterface, ClosedSocketsAreFreedAfterTheirGracePeriod)
{
    const int id = BoundSocket();
    EXPECT_EQ(0, UDT::close(id));
    EXPECT_EQ(UDT::UdtSocketStatus::Closed, UDT::socket_state(id));
    EXPECT_EQ(-1, UDT::close(id)) << "already closed";
    const auto start = std::chrono::steady_clock::now();
    // The loop ends at any status other than Closed or after 5 seconds, so the check below it also
    // catches a change to some other status.
    while (UDT::socket_state(id) == UDT::UdtSocketStatus::Closed
        && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(UDT::UdtSocketStatus::NonExistent, UDT::socket_state(id));
}

TEST(FlatInterface, ASocketIsFreedOnlyOnceNoThreadHoldsIt)
{
    const auto [listener, client, server] = ConnectedSockets();
    ASSERT_GE(server, 0);

    // As a thread still inside a call on the socket holds it.
    auto held = Udt::UdtSocketManager::Instance().LookupConnection(client);
    EXPECT_EQ(0, UDT::close(client));
    EXPECT_EQ(0, UDT::close(server));
    EXPECT_EQ(0, UDT::close(listener));
    std::thread holder([&held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        held.reset(); // would meet the freed queues if the sweep had not waited
    });
    // The last clean-up's sweep frees every socket, and the multiplexers after them.
    const auto start = std::chrono::steady_clock::now();
    // Start-ups are counted and earlier tests may have left some open, so clean-up is repeated
    // until the collector has stopped.
    while (Udt::UdtSocketManager::Instance().IsCollectorRunning())
        UDT::cleanup();
    // The time is taken before the join, so that waiting for the holder thread here cannot pass
    // for the sweep's own waiting.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    holder.join();
    // The holder's 300 ms may begin slightly before the clock is read, and 50 ms of slack allow
    // for that.
    EXPECT_GE(elapsed, std::chrono::milliseconds(250)) << "the sweep waits for the holder";
    EXPECT_EQ(UDT::UdtSocketStatus::NonExistent, UDT::socket_state(client));
}

TEST(FlatInterface, StartupAndCleanupAreCounted)
{
    UDT::startup();
    UDT::startup();
    // Two start-ups less one clean-up leave one open, so the transport must keep running until the
    // second clean-up.
    UDT::cleanup();
    // Still running: sockets can be made and used.
    const int id = BoundSocket();
    EXPECT_EQ(0, UDT::close(id));
    UDT::cleanup();
    // A new socket starts the transport again.
    const int again = UDT::socket(AF_INET, 1, 0);
    // No start-up call comes before this one: making a socket is enough to start the transport.
    EXPECT_GE(again, 0);
    EXPECT_EQ(0, UDT::close(again));
}

} // namespace
