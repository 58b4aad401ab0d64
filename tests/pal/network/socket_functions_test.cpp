/*
 * Exercises the socket functions on real descriptors over loopback, reading options back through
 * the system's own calls where the result could otherwise hide a mistake. Misuse such as a
 * negative descriptor or a null output pointer throws, while ordinary network failures return
 * false and leave their reason in errno or a trace. The connect tests use three kinds of port: one
 * with a listener, one that refuses, and one that never answers. Timeouts for connect and accept
 * are in seconds, those for send and receive in milliseconds.
 */
#include "pal/network/socket_functions.h"

#include "network_test_support.h"
#include "support/failure_text.h"
#include "support/trace_capture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

namespace {

using namespace Pal::Network;
using TestSupport::FailureOf;
using TestSupport::TraceCapture;

// A descriptor closed at the end of the test.
class Descriptor {
public:
    Descriptor()
        : value_(SocketCreateTcp())
    {
    }
    // SocketClose accepts a negative descriptor, so this also holds when the socket could not be
    // created.
    ~Descriptor() { SocketClose(&value_); }
    // A copy would close the same number twice, and by then the system may have given it to
    // another socket.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return value_; }

private:
    int value_;
};

TEST(SocketFunctions, NegativeDescriptorIsInvalid)
{
    EXPECT_EQ(FailureOf([] { SocketCheckValid(-1); }), "Invalid socket");
    EXPECT_EQ(FailureOf([] { SocketNoDelay(-1, true); }), "Invalid socket");
    // Host and port are usable here, so the descriptor alone causes the failure.
    EXPECT_EQ(FailureOf([] { SocketConnect(-1, "127.0.0.1", 80); }), "Invalid socket");
}

TEST(SocketFunctions, CreatedTcpSocketLingersThirtySeconds)
{
    Descriptor socket;
    ASSERT_GE(socket.Get(), 0);
    linger value = {};
    socklen_t length = sizeof(value);
    ASSERT_EQ(getsockopt(socket.Get(), SOL_SOCKET, SO_LINGER, &value, &length), 0);
    EXPECT_EQ(value.l_onoff, 1);
    // In seconds: a close may wait this long for unsent data to go out.
    EXPECT_EQ(value.l_linger, 30);
}

TEST(SocketFunctions, CloseInvalidatesTheVariable)
{
    int descriptor = -1;
    // Closing a variable that is already -1 changes nothing, and a null pointer is accepted too,
    // so cleanup code needs no checks of its own.
    SocketClose(&descriptor);
    EXPECT_EQ(descriptor, -1);
    SocketClose(nullptr);

    TraceCapture traces(Pal::Diagnostics::TraceLevel::Detail);
    descriptor = SocketCreateTcp();
    SocketClose(&descriptor);
    EXPECT_EQ(descriptor, -1);
    // Never connected: ENOTCONN is expected and not worth a trace.
    EXPECT_TRUE(traces.Lines().empty());
}

TEST(SocketFunctions, ConnectRefusesUnusableHostAndPortWithoutNetwork)
{
    Descriptor socket;
    TraceCapture traces(Pal::Diagnostics::TraceLevel::Warning);
    EXPECT_FALSE(SocketConnect(socket.Get(), "127.0.0.1", 0));
    // 65536 is the first value past 16 bits; cut down to a port field it would become 0.
    EXPECT_FALSE(SocketConnect(socket.Get(), "127.0.0.1", 65536));
    EXPECT_FALSE(SocketConnect(socket.Get(), "", 80));
    EXPECT_TRUE(NetworkTest::Traced(traces, "Invalid port"));
    EXPECT_TRUE(NetworkTest::Traced(traces, "Invalid hostname"));
}

TEST(SocketFunctions, ConnectThrowsForHostThatDoesNotResolve)
{
    Descriptor socket;
    const std::string message = FailureOf([&] { SocketConnect(socket.Get(), "no-such-host.invalid", 80, 1); });
    // Only the start is compared, because the resolver's own text follows and differs between
    // systems. Unlike an empty host, which returns false, a name that does not resolve throws.
    EXPECT_EQ(message.rfind("Unable to resolve hostname no-such-host.invalid: ", 0), 0u) << message;
}

TEST(SocketFunctions, ConnectSucceedsToListener)
{
    Pal::Network::Socket listener = NetworkTest::ListenOnLoopback();
    const int port = listener.GetLocalEndpoint().GetPort();
    // A negative timeout and one of five seconds must both connect and both leave the descriptor
    // blocking.
    for (std::int64_t timeout : {std::int64_t(-1), std::int64_t(5)}) {
        Descriptor socket;
        EXPECT_TRUE(SocketConnect(socket.Get(), "127.0.0.1", port, timeout)) << timeout;
        EXPECT_EQ(fcntl(socket.Get(), F_GETFL) & O_NONBLOCK, 0);
        // Takes the connection off the listener's queue, so each round starts with an empty one.
        Pal::Network::Socket accepted = listener.Accept(5);
    }
}

TEST(SocketFunctions, RefusedConnectFailsWithItsError)
{
    // The port was bound and released again, so nothing listens there and the system refuses at
    // once.
    const int port = NetworkTest::FreePort();
    for (std::int64_t timeout : {std::int64_t(-1), std::int64_t(5)}) {
        Descriptor socket;
        // Without this reset, ECONNREFUSED left over from the first round could make the second
        // one pass.
        errno = 0;
        EXPECT_FALSE(SocketConnect(socket.Get(), "127.0.0.1", port, timeout)) << timeout;
        EXPECT_EQ(errno, ECONNREFUSED) << timeout;
    }
}

TEST(SocketFunctions, TimedConnectGivesUpAfterTheTimeAndRestoresFlags)
{
    NetworkTest::UnansweredPort unanswered;
    Descriptor socket;
    TraceCapture traces(Pal::Diagnostics::TraceLevel::Detail);
    const auto start = std::chrono::steady_clock::now();
    errno = 0;
    EXPECT_FALSE(SocketConnect(socket.Get(), "127.0.0.1", unanswered.Port(), 1));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The state of a connect still under way when the wait ended; it tells a timeout from a
    // refusal, which gives ECONNREFUSED.
    EXPECT_EQ(errno, EINPROGRESS);
    // The timeout is one second; 50 ms are allowed for timer rounding.
    EXPECT_GE(elapsed, std::chrono::milliseconds(950));
    EXPECT_LT(elapsed, std::chrono::seconds(3));
    EXPECT_TRUE(NetworkTest::Traced(traces, "Socket select() timeout"));
    // The timed wait needs a non-blocking descriptor, so the flag must be taken off again even
    // when the connect fails.
    EXPECT_EQ(fcntl(socket.Get(), F_GETFL) & O_NONBLOCK, 0);
}

// An empty handler is enough: the signal interrupts the wait, whereas the default action of
// SIGUSR1 would end the process.
void IgnoreSignal(int)
{
}

TEST(SocketFunctions, SignalDuringTimedConnectKeepsWaiting)
{
    struct sigaction action = {};
    action.sa_handler = &IgnoreSignal; // no SA_RESTART: the wait sees EINTR
    struct sigaction previous = {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    NetworkTest::UnansweredPort unanswered;
    Descriptor socket;
    // Taken here, because inside the lambda pthread_self would name the signalling thread itself.
    const pthread_t connecting = pthread_self();
    std::thread signaller([connecting] {
        // 200 ms falls well inside the wait of one second, so the signal arrives while the connect
        // is pending.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pthread_kill(connecting, SIGUSR1);
    });
    const auto start = std::chrono::steady_clock::now();
    errno = 0;
    EXPECT_FALSE(SocketConnect(socket.Get(), "127.0.0.1", unanswered.Port(), 1));
    EXPECT_EQ(errno, EINPROGRESS);
    // Giving up at the signal would end after about 200 ms; the full second shows that the wait
    // went on.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(950));
    signaller.join();
    // The old action returns only after the join, so a late signal cannot meet the default action
    // and end the process.
    sigaction(SIGUSR1, &previous, nullptr);
}

TEST(SocketFunctions, ConnectWithTimeoutZeroDoesNotWait)
{
    NetworkTest::UnansweredPort unanswered;
    Descriptor socket;
    TraceCapture traces(Pal::Diagnostics::TraceLevel::Detail);
    const auto start = std::chrono::steady_clock::now();
    // Zero means a single look without waiting, unlike a negative timeout; a connect not finished
    // by then counts as timed out.
    EXPECT_FALSE(SocketConnect(socket.Get(), "127.0.0.1", unanswered.Port(), 0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_TRUE(NetworkTest::Traced(traces, "Socket select() timeout"));
}

TEST(SocketFunctions, BindChoosesTheAddressByExactWords)
{
    {
        Descriptor socket;
        const int port = NetworkTest::FreePort();
        EXPECT_TRUE(SocketBind(socket.Get(), "INADDR_ANY", port));
    }
    {
        Descriptor socket;
        ASSERT_TRUE(SocketBind(socket.Get(), "INADDR_BROADCAST", NetworkTest::FreePort()));
        sockaddr_in bound = {};
        socklen_t length = sizeof(bound);
        ASSERT_EQ(getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&bound), &length), 0);
        // Read from the system, this shows that the word chose the address of all ones and was not
        // looked up as a host name.
        EXPECT_EQ(bound.sin_addr.s_addr, 0xFFFFFFFFu);
    }
    {
        // No interface owns a documentation address, so the bind fails.
        Descriptor socket;
        TraceCapture traces(Pal::Diagnostics::TraceLevel::Detail);
        const int port = NetworkTest::FreePort();
        EXPECT_FALSE(SocketBind(socket.Get(), "198.51.100.7", port));
        EXPECT_TRUE(NetworkTest::Traced(traces, "bind(76433c6, " + std::to_string(port) + ")"));
    }
    {
        Descriptor socket;
        // A name that merely resembles the keyword, in other case and with a suffix, is treated as
        // a host name and fails to resolve.
        const std::string message = FailureOf([&] { SocketBind(socket.Get(), "inaddr_broadcast.invalid", 4000); });
        EXPECT_EQ(message.rfind("Unable to resolve hostname to IPV4 address 'inaddr_broadcast.invalid': ", 0), 0u)
            << message;
    }
    Descriptor socket;
    // The port is checked before the host, so the empty host is not what gets reported. The
    // overload that takes a number applies the same check.
    EXPECT_EQ(FailureOf([&] { SocketBind(socket.Get(), "", 0); }), "Invalid port");
    EXPECT_EQ(FailureOf([&] { SocketBind(socket.Get(), 0u, 0); }), "Invalid port");
}

TEST(SocketFunctions, AcceptReportsThePeer)
{
    Descriptor listener;
    const int port = NetworkTest::FreePort();
    ASSERT_TRUE(SocketBind(listener.Get(), "127.0.0.1", port));
    ASSERT_EQ(listen(listener.Get(), 4), 0);

    std::string address = "stale";
    std::uint32_t peerPort = 7;
    // With nobody waiting, a timeout of zero returns 0 at once and clears the stale address and
    // port.
    EXPECT_EQ(SocketAccept(listener.Get(), &address, &peerPort, 0), 0);
    EXPECT_EQ(address, "");
    EXPECT_EQ(peerPort, 0u);

    Descriptor client;
    // This succeeds before anyone accepts: the system completes the connection and queues it on
    // the listener, so one thread can play both sides.
    ASSERT_TRUE(SocketConnect(client.Get(), "127.0.0.1", port, 5));
    int accepted = SocketAccept(listener.Get(), &address, &peerPort, 5);
    EXPECT_GT(accepted, 0);
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_NE(peerPort, 0u);
    // The accepted descriptor belongs to the caller, who has to close it.
    SocketClose(&accepted);
}

TEST(SocketFunctions, TimeoutsConvertMilliseconds)
{
    Descriptor socket;
    ASSERT_TRUE(SocketSetReceiveTimeout(socket.Get(), 1500));
    timeval value = {};
    socklen_t length = sizeof(value);
    ASSERT_EQ(getsockopt(socket.Get(), SOL_SOCKET, SO_RCVTIMEO, &value, &length), 0);
    // 1500 ms split into 1 second and 500000 microseconds; the getter below joins them back into
    // 1500.
    EXPECT_EQ(value.tv_sec, 1);
    EXPECT_EQ(value.tv_usec, 500000);
    std::int64_t timeout = 0;
    ASSERT_TRUE(SocketGetReceiveTimeout(socket.Get(), &timeout));
    EXPECT_EQ(timeout, 1500);

    ASSERT_TRUE(SocketSetSendTimeout(socket.Get(), 5000));
    ASSERT_TRUE(SocketGetSendTimeout(socket.Get(), &timeout));
    EXPECT_EQ(timeout, 5000);
    EXPECT_EQ(FailureOf([&] { SocketGetSendTimeout(socket.Get(), nullptr); }), "Null pointer: timeout");
}

TEST(SocketFunctions, BufferSizesReadBackWhatIsInForce)
{
    Descriptor socket;
    EXPECT_TRUE(SocketSendBuffer(socket.Get(), 65536));
    int size = 0;
    ASSERT_TRUE(SocketReadBufferSize(socket.Get(), false, &size));
    // Linux doubles the size asked for and reports the doubled figure, so a plain request for
    // 65536 would read back as 131072. These functions must give back 65536.
    EXPECT_EQ(size, 65536);
    EXPECT_TRUE(SocketReceiveBuffer(socket.Get(), 32768));
    ASSERT_TRUE(SocketReadBufferSize(socket.Get(), true, &size));
    EXPECT_EQ(size, 32768);
}

TEST(SocketFunctions, OptionSetters)
{
    Descriptor socket;
    EXPECT_TRUE(SocketNoDelay(socket.Get(), true));
    int value = 0;
    socklen_t length = sizeof(value);
    ASSERT_EQ(getsockopt(socket.Get(), IPPROTO_TCP, TCP_NODELAY, &value, &length), 0);
    EXPECT_EQ(value, 1);

    EXPECT_TRUE(SocketNonBlocking(socket.Get(), true));
    // Read from the descriptor's flags, since a true result alone would not prove that the mode
    // changed.
    EXPECT_NE(fcntl(socket.Get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_TRUE(SocketNonBlocking(socket.Get(), false));
    EXPECT_EQ(fcntl(socket.Get(), F_GETFL) & O_NONBLOCK, 0);

    EXPECT_TRUE(SocketCork(socket.Get(), true));
    // Turns off the linger of thirty seconds that SocketCreateTcp sets.
    EXPECT_TRUE(SocketLinger(socket.Get(), false, 0));
    EXPECT_EQ(FailureOf([&] { SocketMaxSegmentSize(socket.Get(), nullptr); }), "Null pointer: maximumSegmentSize");
    int segment = 0;
    EXPECT_TRUE(SocketMaxSegmentSize(socket.Get(), &segment));
}

} // namespace
