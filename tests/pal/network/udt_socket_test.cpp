/*
 * Runs the UDT socket wrapper and the epoll acceptor over real loopback connections. Listener
 * supplies a listening socket and Connect joins a client to it; the tests then act on both ends
 * and check return values, NetworkError codes, exception texts and the options the transport
 * holds. Where both ends must act at once, one of them runs in std::async. Some expectations
 * depend on real elapsed time, so changing a time-out means changing the limits checked beside it.
 */
#include "pal/network/udt_epoll_acceptor.h"
#include "pal/network/udt_socket.h"

#include "pal/diagnostics/exception.h"
#include "pal/network/network_error.h"
#include "support/failure_text.h"
#include "tests/pal/network/network_test_support.h"
#include "udt/udt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace {

using Pal::Network::NetworkError;
using Pal::Network::NetworkErrorCode;
using Pal::Network::UdtEpollAcceptor;
using Pal::Network::UdtSocket;

using TestSupport::FailureOf;

// Asks the transport directly instead of the wrapper, so a test sees the value a setter really
// stored. It suits only options held as an int; linger is a structure and is read separately.
int IntOption(const UdtSocket& socket, int option)
{
    int value = 0;
    int length = sizeof(value);
    EXPECT_EQ(0, UDT::getsockopt(socket.GetHandle(), option, &value, &length));
    return value;
}

// A bound, listening transport socket on a loopback port.
struct Listener {
    UdtSocket socket;
    int port = 0;

    Listener()
    {
        // Another process can take the free port before Bind gets to it, so each attempt asks for
        // a new port.
        for (int attempt = 0; attempt < 5; ++attempt) {
            port = NetworkTest::FreePort();
            try {
                socket.Bind("127.0.0.1", port);
                break;
            } catch (const Pal::RuntimeException&) {
                // A fresh socket takes the place of the one whose bind failed, so the next attempt
                // does not depend on the state that one was left in.
                socket = UdtSocket();
            }
        }
        socket.Listen(8);
    }
};

// The two ends of one connection. Both members start as open, unconnected sockets; client connects
// itself, while server is replaced by the accepted socket.
struct Connection {
    UdtSocket client;
    UdtSocket server;
};

Connection Connect(Listener& listener)
{
    // Accept waits for a client, so it runs on another thread while this one connects. The
    // listener is captured by reference and has to outlive the call.
    auto accepted = std::async(std::launch::async, [&] { return listener.socket.Accept(); });
    Connection connection;
    connection.client.Connect("127.0.0.1", listener.port, 5);
    connection.server = accepted.get();
    return connection;
}

TEST(UdtSocket, AClosedSocketRefusesEverythingButClose)
{
    UdtSocket socket;
    // The move leaves the source closed, which is how the test gets a closed object to call.
    UdtSocket moved(std::move(socket));
    EXPECT_FALSE(socket.IsValid());
    EXPECT_TRUE(moved.IsValid());
    NetworkError error;
    error.Set(NetworkErrorCode::Interrupted);
    char byte = 0;
    EXPECT_EQ("Socket is currently closed.", FailureOf([&] { socket.Send(&byte, 1, &error); }));
    EXPECT_EQ(NetworkErrorCode::Interrupted, error.GetCode()) << "left untouched";
    // A size of 0 has an error message of its own on an open socket, so this text shows that the
    // closed check comes first.
    EXPECT_EQ("Socket is currently closed.", FailureOf([&] { socket.SetMaximumSegmentSize(0); }));
    // Closing a socket that is already closed must not throw.
    socket.Close();
    EXPECT_EQ(-1, UdtSocket(-1).GetHandle());
}

TEST(UdtSocket, SettersConvertTheirValues)
{
    UdtSocket socket;
    EXPECT_TRUE(socket.SetSendBufferSize(0));
    // Sizes are refused at two levels: the wrapper throws for 0, while 40 gets as far as the
    // transport, whose refusal comes back as false.
    EXPECT_EQ("Maximum segment size must be greater than zero", FailureOf([&] { socket.SetMaximumSegmentSize(0); }));
    EXPECT_FALSE(socket.SetMaximumSegmentSize(40)) << "the transport refuses it";
    EXPECT_TRUE(socket.SetMaximumSegmentSize(1400));
    EXPECT_EQ(1400, IntOption(socket, 0));
    EXPECT_TRUE(socket.SetSendTimeout(5));
    // The setters take seconds and the transport keeps milliseconds, so 5 becomes 5000.
    EXPECT_EQ(5000, IntOption(socket, 13));
    EXPECT_TRUE(socket.SetReceiveTimeout(2));
    EXPECT_EQ(2000, IntOption(socket, 14));
    EXPECT_TRUE(socket.SetLinger(false));
    UDT::UdtLinger linger{};
    int length = sizeof(linger);
    ASSERT_EQ(0, UDT::getsockopt(socket.GetHandle(), 7, &linger, &length));
    EXPECT_EQ(0, linger.on);
    // The time still reads 180 with linger off, so only the flag tells whether it applies.
    EXPECT_EQ(180, linger.seconds);
    EXPECT_TRUE(socket.SetUdpSendBufferSize(1 << 20));
    EXPECT_EQ(1 << 20, IntOption(socket, 8));
}

TEST(UdtSocket, BindFailsForAHostThatDoesNotResolve)
{
    UdtSocket socket;
    EXPECT_EQ("getaddrinfo failed for no.such.host.invalid:5001",
        FailureOf([&] { socket.Bind("no.such.host.invalid", 5001); }));
    // The Init state shows that the failure came from resolving the name, before the socket was
    // touched.
    EXPECT_EQ(UDT::UdtSocketStatus::Init, UDT::socket_state(socket.GetHandle())) << "no bind was made";
}

TEST(UdtSocket, ConnectWithoutTimeOutTriesOnce)
{
    const int port = NetworkTest::FreePort();
    UdtSocket socket;
    const auto start = std::chrono::steady_clock::now();
    // Nothing listens on the port, so the attempt ends only by the transport's own time limit. A
    // time-out of 0 must not mean retrying for ever; a second attempt would take the total to
    // about 6 seconds, past the limit below.
    EXPECT_EQ("UDP::connect failed", FailureOf([&] { socket.Connect("127.0.0.1", port, 0); }));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::seconds(3)) << "one whole attempt";
    EXPECT_LT(elapsed, std::chrono::seconds(5)) << "and no second one";
}

TEST(UdtSocket, ReceiveReportsTimeOutsAndBrokenConnections)
{
    Listener listener;
    Connection connection = Connect(listener);
    ASSERT_TRUE(connection.server.SetReceiveTimeout(1));
    char buffer[16];
    NetworkError error;
    // 0 together with WouldBlock means that no data came within the second. The connection is
    // still usable, unlike the -1 with Error after the peer has closed.
    EXPECT_EQ(0, connection.server.Receive(buffer, sizeof(buffer), &error));
    EXPECT_EQ(NetworkErrorCode::WouldBlock, error.GetCode());

    connection.client.Close();
    EXPECT_EQ(-1, connection.server.Receive(buffer, sizeof(buffer), &error));
    EXPECT_EQ(NetworkErrorCode::Error, error.GetCode());
    // ReceiveFully has no error argument here and reports the broken connection by throwing.
    EXPECT_EQ("Cannot read UDP data.", FailureOf([&] { connection.server.ReceiveFully(buffer, 4); }));
}

TEST(UdtSocket, ReceiveFullyWaitsForEveryPiece)
{
    Listener listener;
    Connection connection = Connect(listener);
    std::string data(4096, '\0');
    // The values repeat every 256 bytes and the pieces are 1365, 1365 and 1366 bytes long, so a
    // lost or swapped piece would change the result.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    auto sender = std::async(std::launch::async, [&] {
        for (int piece = 0; piece < 3; ++piece) {
            const std::size_t from = data.size() * static_cast<std::size_t>(piece) / 3;
            const std::size_t to = data.size() * static_cast<std::size_t>(piece + 1) / 3;
            connection.client.SendFully(data.data() + from, static_cast<std::int32_t>(to - from));
            // The pauses spread the arrivals, so one plain receive would be likely to return too
            // little.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::string got(data.size(), '\0');
    connection.server.ReceiveFully(&got[0], static_cast<std::int32_t>(got.size()));
    // Waits for the sender and rethrows an exception from its thread, which would otherwise go
    // unnoticed.
    sender.get();
    EXPECT_EQ(data, got);
}

// Waits up to 5 seconds for the count to settle at 0 or below.
std::int32_t SettledUnacknowledged(UdtSocket& socket, NetworkError& error)
{
    std::int32_t packets = socket.GetUnacknowledgedPackets(&error);
    for (int i = 0; i < 500 && packets > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        packets = socket.GetUnacknowledgedPackets(&error);
    }
    // If the wait runs out, the last positive count is returned, so the caller's check fails and
    // shows it. A -1 ends the loop at once.
    return packets;
}

TEST(UdtSocket, TellsWhatThePeerHasNotAcknowledgedYet)
{
    Listener listener;
    // The accepted end takes at most this much before its reader reads.
    ASSERT_TRUE(listener.socket.SetReceiveBufferSize(64 * 1024));
    // Connecting comes after the buffer size is set, because the accepted end takes its limit from
    // the listening socket.
    Connection connection = Connect(listener);
    NetworkError error;
    EXPECT_EQ(0, connection.client.GetUnacknowledgedPackets(&error));

    // 1 MiB is 16 times the receive buffer, so much of it has to wait on the client's side until
    // the server reads.
    const std::string data(1 << 20, 'd');
    connection.client.SendFully(data.data(), static_cast<std::int32_t>(data.size()));
    EXPECT_GT(connection.client.GetUnacknowledgedPackets(&error), 0) << "held back by the reader";
    std::string got(data.size(), '\0');
    connection.server.ReceiveFully(&got[0], static_cast<std::int32_t>(got.size()));
    // Acknowledgements arrive some time after the data has been read, so the count is polled
    // instead of checked once.
    EXPECT_EQ(0, SettledUnacknowledged(connection.client, error));
    EXPECT_EQ(NetworkErrorCode::None, error.GetCode());

    // Unread again, then the peer goes: what it never took stays unacknowledged.
    connection.client.SendFully(data.data(), static_cast<std::int32_t>(data.size()));
    connection.server.Close();
    // -1 means the count failed on a broken connection. Only 0 says that everything arrived, so a
    // caller must not treat the two alike.
    EXPECT_EQ(-1, SettledUnacknowledged(connection.client, error));
    EXPECT_EQ(NetworkErrorCode::Error, error.GetCode());
}

TEST(UdtEpollAcceptor, AcceptsOnePendingConnectionPerWait)
{
    Listener listener;
    const int port = listener.port;
    // The acceptor takes over the listening socket; from here on only the port copied above is
    // used.
    UdtEpollAcceptor acceptor(std::move(listener.socket));
    int calls = 0;
    auto keep = [&](UdtSocket&& socket) {
        ++calls;
        EXPECT_TRUE(socket.IsValid());
    };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(acceptor.WaitAndAccept(keep, 1));
    // The limit is a little under the full second, to leave room for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_EQ(0, calls);

    UdtSocket client;
    // Connect completes before anyone accepts: the connection waits in the listener's queue, so
    // one thread is enough here.
    client.Connect("127.0.0.1", port, 5);
    EXPECT_TRUE(acceptor.WaitAndAccept(keep, 5));
    EXPECT_EQ(1, calls);
}

TEST(UdtEpollAcceptor, AFailingCallbackIsTracedAndTheWaitGoesOn)
{
    Listener listener;
    const int port = listener.port;
    UdtEpollAcceptor acceptor(std::move(listener.socket));
    UdtSocket client;
    client.Connect("127.0.0.1", port, 5);
    TestSupport::TraceCapture trace(Pal::Diagnostics::TraceLevel::Info);
    int accepted = -1;
    // The wait returns true although the callback throws: the connection was accepted, and the
    // exception ends up in the trace instead of reaching the caller.
    EXPECT_TRUE(acceptor.WaitAndAccept(
        [&](UdtSocket&& socket) {
            // Only the number is kept, because the socket object does not outlast the wait and its
            // state is looked up afterwards.
            accepted = socket.GetHandle();
            auto message = Pal::MessageStream();
            message << "refused";
            Pal::ThrowRuntimeException(message);
        },
        5));
    EXPECT_TRUE(trace.Contains("3:Server data channel accept failure: refused"));
    EXPECT_EQ(UDT::UdtSocketStatus::Closed, UDT::socket_state(accepted)) << "closed when the callback left it";
}

} // namespace
