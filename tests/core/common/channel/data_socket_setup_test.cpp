/*
 * Checks how data sockets are prepared before a transfer: buffer sizes and time-outs for TCP, and
 * the same plus segment size and linger for the reliable UDP transport. Each test makes a fresh
 * socket, applies one setup function and reads the settings back from the socket itself. Tests
 * that also look at tracing start the capture after the socket is open, so that it holds only what
 * the setup call writes. The TCP size checks depend on the kernel's buffer limits, which one test
 * reads from /proc.
 */
#include "core/common/channel/data_socket_setup.h"

#include "pal/network/socket.h"
#include "pal/network/udt_socket.h"
#include "tests/pal/network/network_test_support.h"
#include "udt/udt.h"
#include "support/failure_text.h"
#include "support/trace_capture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace Channel = Veltrane::Core::Common::Channel;
using Pal::Network::Socket;

namespace {

// Gives 0 when the file cannot be opened or does not start with a number; the caller takes that as
// an unknown limit and skips.
int ReadKernelLimit(const char* path)
{
    std::ifstream file(path);
    long long value = 0;
    file >> value;
    return static_cast<int>(value);
}

// MakeTcpDataSocket leaves the socket without a descriptor, and options can be set only once Open
// has created one.
Socket OpenedDataSocket()
{
    Socket socket = Channel::MakeTcpDataSocket();
    socket.Open();
    return socket;
}

bool TracedRequestLine(const TestSupport::TraceCapture& capture)
{
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test. The prefix is shared by the send and the receive message.
    for (const auto& line : capture.Lines())
        if (line.second.rfind("Requested TCP", 0) == 0)
            return true;
    return false;
}

} // namespace

TEST(DataSocketSetup, MakesATcpSocketWithoutDescriptor)
{
    Socket socket = Channel::MakeTcpDataSocket();
    EXPECT_EQ(socket.GetProtocol(), Pal::Network::SocketProtocol::Tcp);
    EXPECT_FALSE(socket.IsValid());
    // The message names the send buffer because that one is set first; the receive buffer is not
    // reached.
    EXPECT_EQ(TestSupport::FailureOf([&] { Channel::SetTcpBufferSizes(socket, 65536); }),
              "Set send buffers size on invalid socket");
}

TEST(DataSocketSetup, SizeZeroChangesNothing)
{
    Socket socket = OpenedDataSocket();
    const int send = socket.GetSendBufferSize();
    const int receive = socket.GetReceiveBufferSize();
    TestSupport::TraceCapture capture(Pal::Diagnostics::TraceLevel::Detail);
    Channel::SetTcpBufferSizes(socket, 0);
    EXPECT_EQ(socket.GetSendBufferSize(), send);
    EXPECT_EQ(socket.GetReceiveBufferSize(), receive);
    EXPECT_TRUE(capture.Lines().empty());
}

TEST(DataSocketSetup, GrantOfTheRequestedSizeIsNotTraced)
{
    Socket socket = OpenedDataSocket();
    TestSupport::TraceCapture capture(Pal::Diagnostics::TraceLevel::Detail);
    Channel::SetTcpBufferSizes(socket, 65536);
    // Linux itself reports double the size that was set; the getters are expected to give the
    // plain requested figure.
    EXPECT_EQ(socket.GetSendBufferSize(), 65536);
    EXPECT_EQ(socket.GetReceiveBufferSize(), 65536);
    EXPECT_FALSE(TracedRequestLine(capture));
}

TEST(DataSocketSetup, SmallerGrantIsTracedAndKept)
{
    const int sendLimit = ReadKernelLimit("/proc/sys/net/core/wmem_max");
    const int receiveLimit = ReadKernelLimit("/proc/sys/net/core/rmem_max");
    // The upper bound of 2^28 keeps the doubled request at 2^29 or less, which fits an int.
    if (sendLimit <= 0 || receiveLimit <= 0 || sendLimit > (1 << 28) || receiveLimit > (1 << 28))
        GTEST_SKIP() << "kernel buffer limits unknown or too large to exceed";
    // Twice the larger limit exceeds both. With limits of 212,992 and 425,984 the request is
    // 851,968, and each buffer is cut to its own limit.
    const int request = 2 * std::max(sendLimit, receiveLimit);

    Socket socket = OpenedDataSocket();
    // Captured at Warning, not Detail as in the other tests: a reduced buffer has to show up at
    // this level too.
    TestSupport::TraceCapture capture(Pal::Diagnostics::TraceLevel::Warning);
    Channel::SetTcpBufferSizes(socket, static_cast<std::uint32_t>(request));
    EXPECT_EQ(socket.GetSendBufferSize(), sendLimit);
    EXPECT_EQ(socket.GetReceiveBufferSize(), receiveLimit);
    EXPECT_TRUE(capture.Contains("2:Requested TCP send buffer size: " + std::to_string(request) +
                                 ", allocated buffer size: " + std::to_string(sendLimit)));
    EXPECT_TRUE(capture.Contains("2:Requested TCP receive buffer size: " + std::to_string(request) +
                                 ", allocated buffer size: " + std::to_string(receiveLimit)));
}

TEST(DataSocketSetup, ModeChoosesTheTimeouts)
{
    struct Case {
        int mode;
        std::int64_t send;
        std::int64_t receive;
    };
    // Times are in milliseconds, and 0 means no time-out. The last row shows that an unknown mode
    // sets none instead of failing.
    const Case cases[] = {
        {Channel::SendAndReceiveTimeouts, 5000, 5000},
        {Channel::ReceiveTimeoutOnly, 0, 5000},
        {Channel::NoSocketTimeouts, 0, 0},
        {-1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Socket socket = OpenedDataSocket();
        Channel::SetSocketBufferSizes(socket, 65536, c.mode);
        EXPECT_EQ(socket.GetSendTimeout(), c.send);
        EXPECT_EQ(socket.GetReceiveTimeout(), c.receive);
        EXPECT_EQ(socket.GetSendBufferSize(), 65536);

        // A second fresh socket shows that the time-outs come from SetSocketTimeouts alone and are
        // not left over from the call above.
        Socket onlyTimeouts = OpenedDataSocket();
        Channel::SetSocketTimeouts(onlyTimeouts, c.mode);
        EXPECT_EQ(onlyTimeouts.GetSendTimeout(), c.send);
        EXPECT_EQ(onlyTimeouts.GetReceiveTimeout(), c.receive);
    }
}

namespace {

// Reads int-sized options only. A failed read is recorded as a test failure, but the function
// still returns `value`.
int TransportOption(const Pal::Network::UdtSocket& socket, int option)
{
    int value = 0;
    int length = sizeof(value);
    EXPECT_EQ(UDT::getsockopt(socket.GetHandle(), option, &value, &length), 0);
    return value;
}

// These two belong to the UDP socket underneath; the transport's own buffers are options 5 and 6.
constexpr int UdpSendBufferOption = 8;
constexpr int UdpReceiveBufferOption = 9;

} // namespace

TEST(DataSocketSetup, TransportSocketGetsBothUdpBuffersUnlessTheSizeIsZero)
{
    Pal::Network::UdtSocket untouched;
    // The defaults are read from the same socket before the call, so the test does not depend on
    // what they are.
    const int defaultSend = TransportOption(untouched, UdpSendBufferOption);
    const int defaultReceive = TransportOption(untouched, UdpReceiveBufferOption);
    Channel::SetUdtSocketBufferSizes(untouched, 0, 1);
    EXPECT_EQ(TransportOption(untouched, UdpSendBufferOption), defaultSend);
    EXPECT_EQ(TransportOption(untouched, UdpReceiveBufferOption), defaultReceive);

    Pal::Network::UdtSocket socket;
    Channel::SetUdtSocketBufferSizes(socket, 0x400000, 1);
    EXPECT_EQ(TransportOption(socket, UdpSendBufferOption), 0x400000);
    EXPECT_EQ(TransportOption(socket, UdpReceiveBufferOption), 0x400000);
}

TEST(DataSocketSetup, TransportDataSocketIsSetUpAsTheClientSetsItUp)
{
    Pal::Network::UdtSocket socket = Channel::MakeUdtDataSocket(Channel::DefaultUdtMaximumSegmentSize, 1 << 20);
    EXPECT_EQ(TransportOption(socket, 0), 1400);           // maximum segment size
    EXPECT_EQ(TransportOption(socket, 13), 5000);          // send time-out, ms
    EXPECT_EQ(TransportOption(socket, 14), 5000);          // receive time-out, ms
    EXPECT_EQ(TransportOption(socket, UdpSendBufferOption), 1 << 20);
    EXPECT_EQ(TransportOption(socket, UdpReceiveBufferOption), 1 << 20);
    // The transport's own buffers are kept in whole packets of payload.
    EXPECT_GT(TransportOption(socket, 5), (1 << 20) - 1400);
    EXPECT_GT(TransportOption(socket, 6), (1 << 20) - 1400);
    // Linger is a struct, so TransportOption cannot read it.
    UDT::UdtLinger linger{};
    int length = sizeof(linger);
    ASSERT_EQ(UDT::getsockopt(socket.GetHandle(), 7, &linger, &length), 0);
    // With linger off, closing does not wait for data still on its way, so a sender must see its
    // data acknowledged before it closes.
    EXPECT_EQ(linger.on, 0);
}
