/*
 * Drives Socket against the real kernel over loopback and compares what it reports with what
 * getsockopt, fcntl or the peer sees. Many tests take a listener or a connected pair from the
 * helpers, act on one end and look for the effect at the other, where a read of 0 marks the end of
 * the stream. A single thread can connect and then accept, because the kernel completes the
 * connection before Accept runs; a second thread writes where a large or staged transfer could
 * block. Failures are compared by their message text through FailureOf.
 */
#include "pal/network/socket.h"

#include "pal/network/io_vector.h"
#include "pal/network/network_error.h"
#include "pal/network/socket_address.h"

#include "network_test_support.h"
#include "support/failure_text.h"
#include "support/trace_capture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using namespace Pal::Network;
using NetworkTest::ConnectOverLoopback;
using NetworkTest::ListenOnLoopback;
using TestSupport::FailureOf;
using TestSupport::TraceCapture;

std::string Prefix(const std::string& text, std::size_t length)
{
    // Text shorter than length comes back whole, because substr cuts the count to what is there.
    return text.substr(0, length);
}

TEST(Socket, NewSocketHasDefaults)
{
    Socket socket;
    EXPECT_FALSE(socket.IsValid());
    EXPECT_FALSE(socket.IsConnected());
    EXPECT_FALSE(socket.IsBound());
    EXPECT_EQ(socket.ToString(), "Invalid socket");
    EXPECT_EQ(socket.GetProtocol(), SocketProtocol::Tcp);
    EXPECT_EQ(socket.GetLinger(), 3);
    EXPECT_FALSE(socket.GetNoDelay());
    EXPECT_FALSE(socket.IsNonBlocking());
    // The descriptor stays -1 until Open, Connect or Listen creates one; the values checked above
    // are settings that are merely recorded so far.
    EXPECT_EQ(socket.GetDescriptor(), -1);
    EXPECT_EQ(socket.GetLocalEndpoint().ToString(), "");
}

TEST(Socket, OpenAppliesTheRecordedSettings)
{
    Socket socket;
    socket.SetNoDelay(true);
    socket.SetLinger(7);
    // Both settings were made without a descriptor, so Open has to apply them. The checks ask the
    // kernel and not the getters, which could answer from the record alone.
    socket.Open();
    ASSERT_TRUE(socket.IsValid());
    int noDelay = 0;
    socklen_t length = sizeof(noDelay);
    ASSERT_EQ(getsockopt(socket.GetDescriptor(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_EQ(noDelay, 1);
    linger lingerValue = {};
    // getsockopt reads the length as the room available and overwrites it with the size used, so
    // it must be set again for the larger linger structure.
    length = sizeof(lingerValue);
    ASSERT_EQ(getsockopt(socket.GetDescriptor(), SOL_SOCKET, SO_LINGER, &lingerValue, &length), 0);
    EXPECT_EQ(lingerValue.l_onoff, 1);
    EXPECT_EQ(lingerValue.l_linger, 7);
    // The protocol is chosen when the descriptor is created and cannot change afterwards.
    EXPECT_EQ(FailureOf([&] { socket.SetProtocol(SocketProtocol::Udp); }),
              "Unable to set protocol on established socket");
}

TEST(Socket, DatagramSocketRefusesTcpSettings)
{
    Socket socket;
    socket.SetProtocol(SocketProtocol::Udp);
    // Connecting a datagram socket just fixes the peer address and exchanges no packets, so it
    // succeeds although nothing listens on the port.
    socket.Connect("127.0.0.1", NetworkTest::FreePort(), 5);
    EXPECT_TRUE(socket.IsConnected());
    // Linger does not apply to datagrams: the getter answers -1 here instead of the default 3.
    EXPECT_EQ(socket.GetLinger(), -1);
    int type = 0;
    socklen_t length = sizeof(type);
    ASSERT_EQ(getsockopt(socket.GetDescriptor(), SOL_SOCKET, SO_TYPE, &type, &length), 0);
    EXPECT_EQ(type, SOCK_DGRAM);

    // The capture has to exist before the two setters run. They refuse with a trace and not with
    // an exception, and the values stay as they were.
    TraceCapture traces(Pal::Diagnostics::TraceLevel::Info);
    socket.SetNoDelay(true);
    socket.SetLinger(5);
    EXPECT_FALSE(socket.GetNoDelay());
    EXPECT_EQ(socket.GetLinger(), -1);
    EXPECT_TRUE(NetworkTest::Traced(traces, "Unable to set TCP_NODELAY on non-TCP socket"));
    EXPECT_TRUE(NetworkTest::Traced(traces, "Unable to set linger timeout on non-TCP socket"));
}

TEST(Socket, ConnectRecordsBothEndpoints)
{
    // The empty host makes the listener's endpoint print as nothing, although its port is known.
    // The accepted socket takes over that endpoint, as the checks below show.
    Socket listener = ListenOnLoopback("");
    const int port = listener.GetLocalEndpoint().GetPort();
    Socket client;
    client.Connect("localhost", port, 5);
    Socket server = listener.Accept(5);

    EXPECT_TRUE(client.IsConnected());
    // The remote endpoint keeps the name as it was given, while the local one below holds the
    // numeric address the kernel chose.
    EXPECT_EQ(client.GetRemoteEndpoint().ToString(), "localhost:" + std::to_string(port));
    EXPECT_EQ(client.GetLocalEndpoint().GetHost(), "127.0.0.1");
    EXPECT_NE(client.GetLocalEndpoint().GetPort(), 0);

    EXPECT_TRUE(server.IsConnected());
    EXPECT_FALSE(server.IsBound());
    // Each end must name the same client port: what the server sees as remote is what the client
    // sees as local.
    EXPECT_EQ(server.GetRemoteEndpoint().ToString(), client.GetLocalEndpoint().ToString());
    // The listener's endpoint had no host, so it prints as nothing.
    EXPECT_EQ(server.GetLocalEndpoint().ToString(), "");
    EXPECT_EQ(server.GetLocalEndpoint().GetPort(), port);
    EXPECT_EQ(server.ToString(), "Socket: " + std::to_string(server.GetDescriptor()) +
                                     ", LocalAddress: , RemoteAddress: " + server.GetRemoteEndpoint().ToString());

    // Connected already: the arguments do not matter.
    client.Connect("", 0, 5);
    EXPECT_TRUE(client.IsConnected());
}

TEST(Socket, ConnectToAddress)
{
    Socket listener = ListenOnLoopback();
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    // Port and address are stored in network byte order, hence htons and htonl; the failure
    // message further down needs ntohs to get the port back.
    address.sin_port = htons(static_cast<std::uint16_t>(listener.GetLocalEndpoint().GetPort()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    SocketAddress target;
    target.Set(address);

    Socket client;
    client.Connect(target);
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(client.GetRemoteEndpoint().ToString(), listener.GetLocalEndpoint().ToString());

    // The same structure now points to a port without a listener. Set is called again so that
    // target takes the new port.
    address.sin_port = htons(static_cast<std::uint16_t>(NetworkTest::FreePort()));
    target.Set(address);
    Socket refused;
    const std::string message = FailureOf([&] { refused.Connect(target); });
    EXPECT_EQ(message, "Connect to '127.0.0.1 :" + std::to_string(ntohs(address.sin_port)) +
                           " ' failed: Connection refused");
}

TEST(Socket, RefusedConnectFails)
{
    const int port = NetworkTest::FreePort();
    Socket socket;
    EXPECT_EQ(FailureOf([&] { socket.Connect("127.0.0.1", port, 5); }),
              "Connect to '127.0.0.1 :" + std::to_string(port) + " ' failed: Connection refused");
    // A refused attempt leaves the descriptor open, so IsValid and IsConnected part ways here.
    EXPECT_TRUE(socket.IsValid());
    EXPECT_FALSE(socket.IsConnected());
}

TEST(Socket, ConnectTimesOutAfterTheGivenSeconds)
{
    NetworkTest::UnansweredPort unanswered;
    Socket socket;
    const auto start = std::chrono::steady_clock::now();
    // The text is that of EINPROGRESS: the attempt was still under way when the one second ran
    // out. It is a different message from the refused case, where the peer did answer.
    EXPECT_EQ(FailureOf([&] { socket.Connect("127.0.0.1", unanswered.Port(), 1); }),
              "Connect to '127.0.0.1 :" + std::to_string(unanswered.Port()) + " ' failed: Operation now in progress");
    // The bound is 50 ms below the full second, so that small differences in timer rounding do not
    // fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(950));
    EXPECT_TRUE(socket.IsValid());
    EXPECT_FALSE(socket.IsConnected());
}

TEST(Socket, ConnectWithUnusableArgumentsFailsAtOnce)
{
    Socket socket;
    // Port 0 is turned down without an error from the system, so the message ends right after the
    // colon. An errno left over from an earlier call could otherwise put a reason there.
    errno = 0;
    EXPECT_EQ(FailureOf([&] { socket.Connect("127.0.0.1", 0, 5); }), "Connect to '127.0.0.1 :0 ' failed: ");
}

TEST(Socket, ListenRules)
{
    Socket socket;
    // Port 0 and negative ports are refused with different messages.
    EXPECT_EQ(FailureOf([&] { socket.Listen("127.0.0.1", 0); }), "Invalid port");
    EXPECT_EQ(FailureOf([&] { socket.Listen("127.0.0.1", -1); }), "Port numbers cannot be negative.");

    Socket listener = ListenOnLoopback();
    const Endpoint first = listener.GetLocalEndpoint();
    EXPECT_TRUE(listener.IsBound());
    // A socket that is already bound ignores a second Listen: it neither throws nor moves to the
    // new port, and the endpoint stays the first one.
    listener.Listen("127.0.0.1", first.GetPort() + 1);
    EXPECT_EQ(listener.GetLocalEndpoint().ToString(), first.ToString());
    EXPECT_EQ(FailureOf([&] { listener.Connect("127.0.0.1", first.GetPort(), 5); }),
              "Unable to connect on bound socket");

    Socket clash;
    clash.SetLinger(-1);
    // An address no interface owns cannot be bound.
    EXPECT_EQ(FailureOf([&] { clash.Listen("192.0.2.254", first.GetPort()); }),
              "Bind to '192.0.2.254:" + std::to_string(first.GetPort()) + "' failed.");
}

TEST(Socket, AcceptRules)
{
    Socket unbound;
    unbound.Open();
    // Accept distinguishes a socket that is open but not bound from one without a descriptor, such
    // as the moved-from socket below.
    EXPECT_EQ(FailureOf([&] { unbound.Accept(0); }), "Socket not bound");
    Socket moved;
    Socket taker(std::move(moved));
    EXPECT_EQ(FailureOf([&] { moved.Accept(0); }), "Socket invalid");

    Socket listener = ListenOnLoopback();
    // Nobody has connected and the wait is 0, so Accept gives up at once. It reports this by
    // throwing, not by returning an invalid socket.
    EXPECT_EQ(FailureOf([&] { listener.Accept(0); }), "Select on socket failed");

    auto pair = ConnectOverLoopback();
    EXPECT_EQ(FailureOf([&] { pair.server.Accept(0); }), "Unable to accept on connected socket");
}

TEST(Socket, AcceptedSocketOfNonBlockingListenerIsNonBlocking)
{
    Socket listener;
    // The mode is recorded before there is a descriptor and takes effect when Listen opens one.
    listener.SetNonBlocking(true);
    listener.Listen("127.0.0.1", NetworkTest::FreePort());
    Socket client;
    client.Connect("127.0.0.1", listener.GetLocalEndpoint().GetPort(), 5);
    // On Linux an accepted descriptor does not inherit O_NONBLOCK from the listener, so Accept has
    // to see to it. Both the object's own flag and the kernel's are checked.
    Socket server = listener.Accept(5);
    EXPECT_TRUE(server.IsNonBlocking());
    EXPECT_NE(fcntl(server.GetDescriptor(), F_GETFL) & O_NONBLOCK, 0);

    NetworkError error;
    char byte = 0;
    // The client has sent nothing; a blocking socket would wait here, while this one returns -1
    // with WouldBlock.
    EXPECT_EQ(server.Read(&byte, 1, &error), -1);
    EXPECT_EQ(error.GetCode(), NetworkErrorCode::WouldBlock);
}

TEST(Socket, BufferSizes)
{
    Socket invalid;
    // No real grant can be -5, so the value shows whether a call wrote to the output at all.
    int granted = -5;
    EXPECT_EQ(FailureOf([&] { invalid.SetSendBufferSize(65536, &granted); }), "Set send buffers size on invalid socket");
    EXPECT_EQ(FailureOf([&] { invalid.SetReceiveBufferSize(65536, &granted); }),
              "Cannot set receive buffer size on invalid socket");

    Socket socket;
    socket.Open();
    // A request for 0 is ignored, and the output keeps its -5.
    socket.SetSendBufferSize(0, &granted);
    EXPECT_EQ(granted, -5);

    socket.SetSendBufferSize(65536, &granted);
    // Linux doubles the requested size for its own bookkeeping and getsockopt reports the doubled
    // value, 131072 for this request. The class therefore has to convert it back for the grant to
    // equal 65536.
    EXPECT_EQ(granted, 65536);
    EXPECT_EQ(socket.GetSendBufferSize(), 65536);
    socket.SetReceiveBufferSize(49152, &granted);
    EXPECT_EQ(granted, 49152);
    EXPECT_EQ(socket.GetReceiveBufferSize(), 49152);
}

TEST(Socket, BufferRequestAboveTheSystemCapGoesOnWithTheGrant)
{
    Socket socket;
    socket.Open();
    TraceCapture traces(Pal::Diagnostics::TraceLevel::Warning);
    // 1 << 30 is 1073741824 bytes, meant to lie far above the limit the system sets for socket
    // buffers. The kernel cuts such a request down silently, so the class has to read the size
    // back to notice.
    const int huge = 1 << 30;
    int granted = 0;
    socket.SetSendBufferSize(huge, &granted);
    EXPECT_GT(granted, 0);
    EXPECT_LT(granted, huge);
    EXPECT_EQ(granted, socket.GetSendBufferSize());
    EXPECT_TRUE(NetworkTest::Traced(traces, "Socket send buffer size " + std::to_string(huge) + " requested, " +
                                std::to_string(granted) + " granted"));

    int tried = 0;
    // The first argument true selects the receive buffer. A smaller grant gives false but still
    // fills in the size; 16384 fits and gives true.
    EXPECT_FALSE(socket.TrySetBufferSize(true, huge, &tried));
    EXPECT_EQ(tried, socket.GetReceiveBufferSize());
    EXPECT_TRUE(socket.TrySetBufferSize(true, 16384, &tried));
    EXPECT_EQ(tried, 16384);
}

TEST(Socket, Timeouts)
{
    Socket invalid;
    EXPECT_EQ(FailureOf([&] { invalid.SetReceiveTimeout(100); }), "Invalid socket");
    Socket socket;
    socket.Open();
    // The socket option holds seconds and microseconds apart, so 1500 ms is 1 s and 500000
    // microseconds. A value with a fraction would show if either part got lost.
    socket.SetReceiveTimeout(1500);
    EXPECT_EQ(socket.GetReceiveTimeout(), 1500);
    socket.SetSendTimeout(2000);
    EXPECT_EQ(socket.GetSendTimeout(), 2000);
}

TEST(Socket, TransfersOnClosedSocket)
{
    Socket socket;
    char buffer[100];
    // A write of length 0 returns before the socket is checked, so it succeeds even without a
    // descriptor.
    EXPECT_EQ(socket.Write(buffer, 0), 0);
    NetworkError error;
    // The preset code shows that the empty write leaves the error record alone and does not reset
    // it to None.
    error.Set(NetworkErrorCode::Error);
    EXPECT_EQ(socket.Write(buffer, 0, &error), 0);
    EXPECT_EQ(error.GetCode(), NetworkErrorCode::Error);
    EXPECT_EQ(FailureOf([&] { socket.Read(buffer, 100); }), "Socket invalid");
    // An error record does not soften this case: using a socket without a descriptor throws with
    // or without one.
    EXPECT_EQ(FailureOf([&] { socket.Read(buffer, 100, &error); }), "Socket invalid");
    EXPECT_EQ(FailureOf([&] { socket.Write(buffer, 100); }), "Socket invalid");
    EXPECT_EQ(FailureOf([&] { socket.ReadFully(buffer, 100); }), "Socket invalid");
    EXPECT_EQ(FailureOf([&] { socket.SetCork(true); }), "Cannot set cork on invalid socket");
}

TEST(Socket, ErrorRecordReadReportsEndOfStreamAndTimeout)
{
    auto pair = ConnectOverLoopback();
    char buffer[16];
    NetworkError error;

    pair.server.SetReceiveTimeout(100);
    // With an error record a timeout comes back as -1 and a code; the same read without a record
    // throws, as the next step shows.
    EXPECT_EQ(pair.server.Read(buffer, sizeof(buffer), &error), -1);
    EXPECT_EQ(error.GetCode(), NetworkErrorCode::WouldBlock);
    EXPECT_EQ(error.GetSystemError(), EAGAIN);

    const std::string message = FailureOf([&] { pair.server.Read(buffer, 16); });
    EXPECT_EQ(message, "Socket read of 16 bytes failed, " + pair.server.ToString() + ", " +
                           "Resource temporarily unavailable");

    EXPECT_EQ(pair.client.Write("abc", 3, &error), 3);
    // A successful transfer resets the record, which still held WouldBlock from the timed-out
    // read.
    EXPECT_EQ(error.GetCode(), NetworkErrorCode::None);
    EXPECT_EQ(pair.server.Read(buffer, sizeof(buffer), &error), 3);
    pair.client.Close();
    // The end of the stream is 0 with code None, which sets it apart from the -1 of a timeout.
    EXPECT_EQ(pair.server.Read(buffer, sizeof(buffer), &error), 0);
    EXPECT_EQ(error.GetCode(), NetworkErrorCode::None);
    EXPECT_EQ(error.GetSystemError(), 0);
}

TEST(Socket, WritingToClosedPeerFailsWithoutSignal)
{
    auto pair = ConnectOverLoopback();
    pair.server.Close();
    std::vector<char> data(65536, 'x');
    NetworkError error;
    int result = 0;
    // The first write can still succeed, as it only has to reach the local send buffer. Once the
    // peer's reset arrives, a later one fails with EPIPE or ECONNRESET, depending on timing.
    // Without suppression SIGPIPE would end the whole process at that point.
    for (int attempt = 0; attempt < 100 && result >= 0; ++attempt)
        result = pair.client.Write(data.data(), static_cast<int>(data.size()), &error);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error.GetCode(), NetworkErrorCode::Error);
    EXPECT_TRUE(error.GetSystemError() == EPIPE || error.GetSystemError() == ECONNRESET) << error.GetSystemError();
}

TEST(Socket, FullTransfersAssemblePieces)
{
    auto pair = ConnectOverLoopback();
    std::vector<char> sent(4096);
    // Each char keeps the low 8 bits, so the pattern repeats every 256 bytes. The pieces start at
    // 1000 and 3000, with values 232 and 184 modulo 256, so exchanged pieces would be noticed.
    std::iota(sent.begin(), sent.end(), 0);
    std::thread writer([&] {
        pair.client.WriteFully(sent.data(), 1000);
        // The pauses make it likely that ReadFully gets the 1000, 2000 and 1096 bytes in separate
        // reads and has to put the 4096 together itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pair.client.WriteFully(sent.data() + 1000, 2000);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pair.client.WriteFully(sent.data() + 3000, 1096);
    });
    std::vector<char> received(4096);
    pair.server.ReadFully(received.data(), 4096);
    writer.join();
    EXPECT_EQ(received, sent);

    // Length 0 is allowed and returns without waiting for data; a null pointer or a negative
    // length is refused.
    pair.server.ReadFully(received.data(), 0);
    EXPECT_EQ(FailureOf([&] { pair.server.ReadFully(nullptr, 4); }), "Null buffer pointer passed.");
    EXPECT_EQ(FailureOf([&] { pair.server.ReadFully(received.data(), -1); }), "Length cannot be zero");
    EXPECT_EQ(FailureOf([&] { pair.client.WriteFully(nullptr, 4); }), "Null buffer pointer passed.");
    EXPECT_EQ(FailureOf([&] { pair.client.WriteFully(sent.data(), -1); }), "Length cannot be zero");
}

TEST(Socket, ReadFullyFailsWhenTheStreamEndsEarly)
{
    auto pair = ConnectOverLoopback();
    pair.client.WriteFully("0123456789", 10);
    // The close after 10 bytes means the other 90 can never come, so ReadFully must throw instead
    // of waiting or returning a short count.
    pair.client.Close();
    char buffer[100];
    const std::string message = FailureOf([&] { pair.server.ReadFully(buffer, 100); });
    // The 28 characters end inside the word failed. Together with the reason checked next they
    // leave open what the message says in between.
    EXPECT_EQ(Prefix(message, 28), "Socket read of 100 bytes fai");
    EXPECT_NE(message.find("the peer closed the connection after 10 bytes"), std::string::npos) << message;
}

TEST(Socket, ScatterGatherMovesLargeTransfers)
{
    auto pair = ConnectOverLoopback();
    constexpr std::size_t total = 16u << 20;
    // The 16 MiB make 64 pieces of 262144 bytes. The reader below uses 4096-byte buffers instead,
    // so the two sides never cut the data alike.
    constexpr std::size_t piece = 256u << 10;
    std::vector<unsigned char> sent(total);
    // Successive 4096-byte blocks start 96 apart modulo 256, at 0, 96, 192 and so on, so a block
    // that lands one place off is noticed.
    for (std::size_t i = 0; i < total; ++i)
        sent[i] = static_cast<unsigned char>((i * 131) >> 7);

    std::thread writer([&] {
        std::size_t done = 0;
        while (done < total) {
            IOVector vector;
            // The first buffer runs only to the next piece boundary. With done at 300000, offset %
            // piece is 37856, so it takes 224288 bytes up to 524288, and whole pieces follow until
            // the vector is full or the data ends.
            for (std::size_t offset = done; offset < total && vector.GetCount() < IOVector::Capacity;
                 offset += piece - offset % piece)
                vector.Push(sent.data() + offset, static_cast<int>(piece - offset % piece));
            // WriteV may send less than the vector holds, so only the returned count is added and
            // the next round builds a new vector from there.
            done += static_cast<std::size_t>(pair.client.WriteV(vector));
        }
    });

    std::vector<unsigned char> received(total);
    std::size_t done = 0;
    while (done < total) {
        IOVector vector;
        // The buffers start wherever the last read stopped, and the minimum trims the final one so
        // that nothing is written past the end of received.
        for (std::size_t offset = done; offset < total && vector.GetCount() < IOVector::Capacity; offset += 4096)
            vector.Push(received.data() + offset, static_cast<int>(std::min<std::size_t>(4096, total - offset)));
        const int count = pair.server.ReadV(vector);
        // A count of 0 would mean the stream ended early, and done would never reach total.
        ASSERT_GT(count, 0);
        done += static_cast<std::size_t>(count);
    }
    writer.join();
    EXPECT_TRUE(received == sent);
}

TEST(Socket, ScatterGatherFailuresNameTheErrorNumber)
{
    Socket socket;
    IOVector vector;
    char byte = 0;
    vector.Push(&byte, 1);
    // Unlike Read and Write, the vector calls do not stop at a missing descriptor but report the
    // kernel's answer to it, EBADF, which is 9 on Linux.
    EXPECT_EQ(FailureOf([&] { socket.ReadV(vector); }), "readv failed, error code: 9 (Bad file descriptor)");
    EXPECT_EQ(FailureOf([&] { socket.WriteV(vector); }), "writev failed, error code: 9 (Bad file descriptor)");
}

TEST(Socket, PollWaitsForTheMode)
{
    Socket listener = ListenOnLoopback();
    // Mode 0 waits until the socket is readable and mode 1 until it is writable; other values such
    // as 2 throw.
    EXPECT_EQ(FailureOf([&] { listener.Poll(0, 2); }),
              "Poll socket '" + listener.GetLocalEndpoint().ToString() + "' unsupported mode: 2");
    EXPECT_FALSE(listener.Poll(0, 0));

    Socket client;
    client.Connect("127.0.0.1", listener.GetLocalEndpoint().GetPort(), 5);
    // A connection waiting to be accepted counts as readable on a listener.
    EXPECT_TRUE(listener.Poll(5000, 0));
    Socket server = listener.Accept(5);
    // The new connection can be written to at once because its send buffer is empty, but it has
    // nothing to read until the client writes.
    EXPECT_TRUE(server.Poll(0, 1));
    EXPECT_FALSE(server.Poll(10, 0));
    client.WriteFully("x", 1);
    EXPECT_TRUE(server.Poll(5000, 0));

    Socket unopened;
    // A socket without a descriptor is simply not ready; Poll does not throw for it.
    EXPECT_FALSE(unopened.Poll(10, 0));
}

TEST(Socket, DrainDiscardsUntilTheStreamEnds)
{
    auto pair = ConnectOverLoopback();
    std::vector<char> data(100000, 'd');
    // The writer needs its own thread, as 100000 bytes may not fit into the socket buffers before
    // Drain takes them out. Its Close is what lets Drain return.
    std::thread writer([&] {
        pair.client.WriteFully(data.data(), static_cast<int>(data.size()));
        pair.client.Close();
    });
    pair.server.Drain();
    writer.join();
    char byte = 0;
    EXPECT_EQ(pair.server.Read(&byte, 1), 0);
}

TEST(Socket, CloseAndDestructionEndTheConnection)
{
    auto pair = ConnectOverLoopback();
    pair.client.Close();
    EXPECT_FALSE(pair.client.IsValid());
    EXPECT_FALSE(pair.client.IsConnected());
    // A second Close must do nothing, because the descriptor number could belong to another file
    // by then.
    pair.client.Close();
    // Settings and endpoints stay for a reopen.
    EXPECT_EQ(pair.client.GetRemoteEndpoint().GetHost(), "127.0.0.1");
    char byte = 0;
    EXPECT_EQ(pair.server.Read(&byte, 1), 0);

    auto second = ConnectOverLoopback();
    { Socket gone(std::move(second.client)); }
    EXPECT_EQ(second.server.Read(&byte, 1), 0);
    EXPECT_FALSE(second.client.IsValid());
    EXPECT_EQ(second.client.ToString(), "Invalid socket");
    // The moved-from socket no longer owns a descriptor, so both calls have nothing to act on and
    // must not throw.
    second.client.Close();
    second.client.Shutdown();
}

TEST(Socket, MoveAssignmentClosesTheReplacedSocket)
{
    auto first = ConnectOverLoopback();
    auto second = ConnectOverLoopback();
    // The assignment has to close the descriptor it replaces, otherwise it would leak and
    // first.server would wait for data. Afterwards first.client talks to second.server.
    first.client = std::move(second.client);
    char byte = 0;
    EXPECT_EQ(first.server.Read(&byte, 1), 0);
    first.client.WriteFully("y", 1);
    EXPECT_EQ(second.server.Read(&byte, 1), 1);
    EXPECT_EQ(byte, 'y');
}

TEST(Socket, ShutdownKeepsTheDescriptor)
{
    auto pair = ConnectOverLoopback();
    const int descriptor = pair.client.GetDescriptor();
    pair.client.Shutdown();
    // Shutdown ends the connection for both sides but keeps the descriptor, unlike Close, which
    // makes the socket invalid.
    EXPECT_TRUE(pair.client.IsValid());
    EXPECT_FALSE(pair.client.IsConnected());
    EXPECT_EQ(pair.client.GetDescriptor(), descriptor);
    char byte = 0;
    EXPECT_EQ(pair.server.Read(&byte, 1), 0);
}

TEST(Socket, DatagramsComeWithTheirSender)
{
    Socket receiver;
    receiver.SetProtocol(SocketProtocol::Udp);
    // For datagrams Listen amounts to binding the port; there is no Accept, and data arrives on
    // this same socket.
    receiver.Listen("127.0.0.1", NetworkTest::FreePort());
    EXPECT_TRUE(receiver.IsBound());

    Socket sender;
    sender.SetProtocol(SocketProtocol::Udp);
    // Connecting gives the sender its local port, which RecvFrom has to report as the origin
    // further down.
    sender.Connect("127.0.0.1", receiver.GetLocalEndpoint().GetPort(), 5);
    sender.WriteFully("ping", 4);

    char buffer[16] = {};
    SocketAddress from;
    // A datagram arrives as a whole, so RecvFrom returns its 4 bytes and does not wait to fill the
    // 16.
    EXPECT_EQ(receiver.RecvFrom(buffer, sizeof(buffer), &from), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    EXPECT_TRUE(from.IsValid());
    const auto* address = reinterpret_cast<const sockaddr_in*>(from.Get());
    EXPECT_EQ(ntohs(address->sin_port), sender.GetLocalEndpoint().GetPort());

    receiver.SetReceiveTimeout(10);
    EXPECT_EQ(FailureOf([&] { receiver.RecvFrom(buffer, 16, &from); }), "Socket read(16) failed");
    // A failed receive clears the address, so the sender of the previous datagram is not mistaken
    // for a new one.
    EXPECT_FALSE(from.IsValid());
}

} // namespace
