#include "support/socket_buffers.h"
#include "tests/udt/lossy_relay.h"
#include "udt/ccc.h"
#include "udt/ccc_factory.h"
#include "udt/packet.h"
#include "tests/udt/udt_test_support.h"
#include "udt/udt.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using UdtTest::LocalPort;
using UdtTest::Loopback;

// Gives a socket (a listener: the connections it accepts) the congestion
// control the factory makes; setsockopt's result.
template <typename Factory>
int UseControl(int id, Factory& factory)
{
    return UDT::setsockopt(id, static_cast<int>(UDT::UdtOption::CongestionControl), &factory, sizeof(factory));
}

// A listener on a loopback port the system picks.
int Listen(int backlog = 16)
{
    const int id = UDT::socket(AF_INET, 1, 0);
    EXPECT_GE(id, 0);
    const sockaddr_in address = Loopback(0);
    EXPECT_EQ(0, UDT::bind(id, reinterpret_cast<const sockaddr*>(&address), sizeof(address))) << UDT::last_error_text();
    EXPECT_EQ(0, UDT::listen(id, backlog)) << UDT::last_error_text();
    return id;
}

// A client connected to the port; prepare, when given, sets its options first.
int Connect(int port, const std::function<void(int)>& prepare = nullptr)
{
    const int id = UDT::socket(AF_INET, 1, 0);
    if (prepare)
        prepare(id);
    const sockaddr_in address = Loopback(port);
    EXPECT_EQ(0, UDT::connect(id, reinterpret_cast<const sockaddr*>(&address), sizeof(address)))
        << UDT::last_error_text();
    return id;
}

bool SendAll(int id, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        int sent = 0;
        const int chunk = static_cast<int>(std::min<std::size_t>(data.size() - done, 1 << 20));
        if (!UDT::send(id, data.data() + done, chunk, &sent) || sent < 0)
            return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

std::string ReceiveAll(int id, std::size_t size)
{
    std::string data(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        int received = 0;
        if (!UDT::recv(id, &data[done], static_cast<int>(size - done), &received) || received <= 0)
            break;
        done += static_cast<std::size_t>(received);
    }
    data.resize(done);
    return data;
}

std::string RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (auto& byte : data)
        byte = static_cast<char>(random());
    return data;
}

TEST(Transport, MovesDataIntactOverLoopback)
{
    const int listener = Listen();
    const int port = LocalPort(listener);
    auto accepted = std::async(std::launch::async, [&] { return UDT::accept(listener, nullptr, nullptr); });
    const int client = Connect(port);
    const int server = accepted.get();
    ASSERT_GE(server, 0) << UDT::last_error_text();

    const std::string data = RandomBytes(20 << 20, 1);
    auto received = std::async(std::launch::async, [&] { return ReceiveAll(server, data.size()); });
    ASSERT_TRUE(SendAll(client, data)) << UDT::last_error_text();
    const std::string got = received.get();
    ASSERT_EQ(data.size(), got.size());
    EXPECT_TRUE(data == got);

    EXPECT_EQ(0, UDT::close(client));
    EXPECT_EQ(0, UDT::close(server));
    EXPECT_EQ(0, UDT::close(listener));
}

// A broken connection reports 2001 until the collector retires its socket,
// and 5004 (no such socket) after.
bool IsGone(int code)
{
    return code == 2001 || code == 5004;
}

// A connected pair: the client side through the given port, the server
// side accepted from the listener.
struct Pair {
    int client = -1;
    int server = -1;
};

Pair ConnectThrough(int listener, int port, const std::function<void(int)>& prepare = nullptr)
{
    auto accepted = std::async(std::launch::async, [&] { return UDT::accept(listener, nullptr, nullptr); });
    Pair pair;
    pair.client = Connect(port, prepare);
    pair.server = accepted.get();
    EXPECT_GE(pair.server, 0) << UDT::last_error_text();
    return pair;
}

// Transfers the data from one end to the other and checks it arrived intact.
void ExpectTransfer(int from, int to, const std::string& data)
{
    auto received = std::async(std::launch::async, [&] { return ReceiveAll(to, data.size()); });
    EXPECT_TRUE(SendAll(from, data)) << UDT::last_error_text();
    const std::string got = received.get();
    ASSERT_EQ(data.size(), got.size()) << UDT::last_error_text();
    EXPECT_TRUE(data == got);
}

struct LossCase {
    double drop;
    std::size_t bytes;
};

class TransportUnderLoss : public ::testing::TestWithParam<LossCase> {};

TEST_P(TransportUnderLoss, DeliversEverythingInOrder)
{
    const int listener = Listen();
    TestSupport::LossyRelay relay(LocalPort(listener), {GetParam().drop, 0.01, 0.02, 2000}, 7);
    const Pair pair = ConnectThrough(listener, relay.Port());
    ExpectTransfer(pair.client, pair.server, RandomBytes(GetParam().bytes, 3));
    EXPECT_EQ(GetParam().drop > 0, relay.Dropped() > 0);
    UDT::close(pair.client);
    UDT::close(pair.server);
    UDT::close(listener);
}

INSTANTIATE_TEST_SUITE_P(Drops, TransportUnderLoss,
    ::testing::Values(LossCase{0.0, 4 << 20}, LossCase{0.01, 512 << 10}, LossCase{0.05, 128 << 10}, LossCase{0.20, 64 << 10}));

// A retransmission whose original arrives late is acknowledged while the
// retransmission is on its way to the socket; with a send buffer of a few
// dozen blocks the application refills the released block at once. A packet
// that pointed into the block would go out with the new bytes (and, under
// ThreadSanitizer, shows as a race): each packet carries its own copy.
TEST(Transport, ABlockRefilledAfterItsAcknowledgementLeavesPacketsInFlightAlone)
{
    const int listener = Listen();
    TestSupport::LossyRelay relay(LocalPort(listener), {0.1, 0.05, 0.2, 2000}, 11);
    const Pair pair = ConnectThrough(listener, relay.Port(), [](int id) {
        const int sendBufferBytes = 32 * 1456;
        ASSERT_EQ(0, UDT::setsockopt(id, static_cast<int>(UDT::UdtOption::SendBuffer), &sendBufferBytes,
                         sizeof(sendBufferBytes)));
    });
    ExpectTransfer(pair.client, pair.server, RandomBytes(256 << 10, 5));
    UDT::close(pair.client);
    UDT::close(pair.server);
    UDT::close(listener);
}

// Lent bytes under loss: the sender fills one buffer again as soon as the
// socket has taken its bytes back, and what is resent after that comes from
// the socket's own copy. Had it kept pointing at the buffer, the receiver
// would get the next chunk's bytes in place of the lost ones.
TEST(Transport, LentBytesArriveIntactWhenTheLenderReusesThemOnceTakenBack)
{
    const int listener = Listen();
    TestSupport::LossyRelay relay(LocalPort(listener), {0.05, 0.01, 0.05, 2000}, 13);
    const Pair pair = ConnectThrough(listener, relay.Port());
    const std::string data = RandomBytes(1 << 20, 9);
    constexpr std::size_t chunk = 64 << 10;
    auto received = std::async(std::launch::async, [&] { return ReceiveAll(pair.server, data.size()); });
    std::string buffer(chunk, '\0');
    for (std::size_t at = 0; at < data.size(); at += chunk) {
        buffer.assign(data, at, chunk);
        for (std::size_t done = 0; done < chunk;) {
            int sent = 0;
            ASSERT_TRUE(UDT::send_lent(pair.client, buffer.data() + done, static_cast<int>(chunk - done), &sent))
                << UDT::last_error_text();
            done += static_cast<std::size_t>(sent);
        }
        ASSERT_EQ(0, UDT::take_back_lent(pair.client)) << UDT::last_error_text();
        std::fill(buffer.begin(), buffer.end(), '#');
    }
    const std::string got = received.get();
    ASSERT_EQ(data.size(), got.size()) << UDT::last_error_text();
    EXPECT_TRUE(data == got);
    EXPECT_GT(relay.Dropped(), 0);
    UDT::close(pair.client);
    EXPECT_EQ(-1, UDT::take_back_lent(pair.client));
    UDT::close(pair.server);
    UDT::close(listener);
}

// A reader that lends its buffer, on a clean link (nearly every datagram
// lands in its place) and through loss and reordering (many are copied).
// Halfway through each chunk it takes the buffer back and spoils what it
// has not read yet; what it reads is still what was sent. Had the taking
// back not copied what had landed past the bytes read, the reader would
// get the spoiled bytes.
TEST(Transport, LentReceiveBytesHoldWhatWasSentThroughLossAndATakeBackMidway)
{
    for (const bool lossy : {false, true}) {
        SCOPED_TRACE(lossy ? "lossy" : "clean");
        const int listener = Listen();
        // A window of half a chunk: the sender is never further ahead than
        // the reader lends, so that most datagrams can land in place.
        const int window = 256 << 10;
        ASSERT_EQ(0, UDT::setsockopt(listener, static_cast<int>(UDT::UdtOption::ReceiveBuffer), &window, sizeof(window)));
        std::unique_ptr<TestSupport::LossyRelay> relay;
        if (lossy)
            relay = std::make_unique<TestSupport::LossyRelay>(LocalPort(listener),
                TestSupport::RelayFaults{0.05, 0.01, 0.05, 2000}, 17);
        const Pair pair = ConnectThrough(listener, lossy ? relay->Port() : LocalPort(listener));
        const std::string data = RandomBytes(4 << 20, 31);
        auto sending = std::async(std::launch::async, [&] { return SendAll(pair.client, data); });
        constexpr std::size_t chunk = 512 << 10;
        std::string buffer(chunk, '#');
        std::string got;
        const auto receiveLent = [&](std::size_t& done, std::size_t until) {
            while (done < until) {
                int received = 0;
                if (!UDT::recv_lent(pair.server, &buffer[done], static_cast<int>(chunk - done), &received)
                    || received <= 0)
                    return false;
                done += static_cast<std::size_t>(received);
            }
            return true;
        };
        for (std::size_t at = 0; at < data.size(); at += chunk) {
            std::size_t done = 0;
            ASSERT_TRUE(receiveLent(done, chunk / 2)) << UDT::last_error_text();
            ASSERT_EQ(0, UDT::take_back_received(pair.server)) << UDT::last_error_text();
            std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(done), buffer.end(), '#');
            ASSERT_TRUE(receiveLent(done, chunk)) << UDT::last_error_text();
            ASSERT_EQ(0, UDT::take_back_received(pair.server)) << UDT::last_error_text();
            got += buffer;
            std::fill(buffer.begin(), buffer.end(), '#');
        }
        EXPECT_TRUE(sending.get());
        EXPECT_TRUE(got == data);
        if (relay) {
            EXPECT_GT(relay->Dropped(), 0);
        }
        UDT::close(pair.server);
        EXPECT_EQ(-1, UDT::take_back_received(pair.server));
        UDT::close(pair.client);
        UDT::close(listener);
    }
}

// The receive worker ends each batch of datagrams that landed in lent
// bytes by pointing the units nobody took back at their own bytes, while
// the reader frees the units it took from that batch, pointing each back
// and then marking it free. Only a unit's state tells whether it is still
// the worker's: the worker reads it first and looks at the payload of a
// free unit only. (Read the other way round, the worker read a pointer the
// reader was writing, which ThreadSanitizer reports.) The reader takes what
// comes as soon as it comes, so that it frees units while their batch ends.
TEST(Transport, AReaderFreesTheUnitsOfABatchTheReceiveWorkerIsStillEnding)
{
    const int listener = Listen();
    const int window = 256 << 10;
    ASSERT_EQ(0, UDT::setsockopt(listener, static_cast<int>(UDT::UdtOption::ReceiveBuffer), &window, sizeof(window)));
    const Pair pair = ConnectThrough(listener, LocalPort(listener));
    const std::string data = RandomBytes(4 << 20, 43);
    auto sending = std::async(std::launch::async, [&] { return SendAll(pair.client, data); });
    std::string got(data.size(), '#');
    std::size_t done = 0;
    while (done < got.size()) {
        int received = 0;
        if (!UDT::recv_lent(pair.server, &got[done], static_cast<int>(got.size() - done), &received)
            || received <= 0) {
            ADD_FAILURE() << "after " << done << " bytes: " << UDT::last_error_text();
            UDT::close(pair.server); // ends the sender too
            break;
        }
        done += static_cast<std::size_t>(received);
    }
    EXPECT_TRUE(sending.get());
    EXPECT_TRUE(got == data);
    UDT::close(pair.server);
    UDT::close(pair.client);
    UDT::close(listener);
}

// Closing a socket ends its lent receive: what arrives afterwards never
// reaches the bytes, which the application may reuse once close returned.
TEST(Transport, ClosingASocketEndsItsLentReceive)
{
    const int listener = Listen();
    const Pair pair = ConnectThrough(listener, LocalPort(listener));
    std::atomic<bool> sending{true};
    auto sender = std::async(std::launch::async, [&] {
        const std::string data = RandomBytes(1 << 20, 41);
        int sent = 0;
        while (sending && UDT::send(pair.client, data.data(), static_cast<int>(data.size()), &sent)) {
        }
    });
    std::string buffer(16 << 20, '#');
    std::size_t done = 0;
    while (done < (1u << 20)) {
        int received = 0;
        ASSERT_TRUE(UDT::recv_lent(pair.server, &buffer[done], static_cast<int>(buffer.size() - done), &received))
            << UDT::last_error_text();
        done += static_cast<std::size_t>(received);
    }
    UDT::close(pair.server);
    std::fill(buffer.begin(), buffer.end(), '#');
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), '#'), static_cast<std::ptrdiff_t>(buffer.size()));
    sending = false;
    UDT::close(pair.client);
    sender.get();
    UDT::close(listener);
}

// A listener that offers large segments receives into units as large as
// each connection agrees. A connection that agrees large segments after one
// that agreed the default finds units that hold its datagrams, while the
// first goes on in the units it has.
TEST(Transport, AListenersConnectionsOfBothSegmentSizesArriveIntact)
{
    const int listener = UDT::socket(AF_INET, 1, 0);
    const int large = 9000;
    ASSERT_EQ(0, UDT::setsockopt(listener, static_cast<int>(UDT::UdtOption::Mss), &large, sizeof(large)));
    const sockaddr_in address = Loopback(0);
    ASSERT_EQ(0, UDT::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)));
    ASSERT_EQ(0, UDT::listen(listener, 4));
    const Pair small = ConnectThrough(listener, LocalPort(listener));
    ExpectTransfer(small.client, small.server, RandomBytes(1 << 20, 21));
    const Pair jumbo = ConnectThrough(listener, LocalPort(listener), [](int id) {
        const int mss = 9000;
        ASSERT_EQ(0, UDT::setsockopt(id, static_cast<int>(UDT::UdtOption::Mss), &mss, sizeof(mss)));
    });
    auto first = std::async(std::launch::async,
        [&] { ExpectTransfer(small.client, small.server, RandomBytes(4 << 20, 22)); });
    ExpectTransfer(jumbo.client, jumbo.server, RandomBytes(4 << 20, 23));
    first.get();
    for (const int id : {small.client, small.server, jumbo.client, jumbo.server, listener})
        UDT::close(id);
}

// A socket that joins the port of a listener receives its data there: the
// listener made the port's units as small as a handshake, and the joining
// socket raises them to its own payload.
TEST(Transport, ASocketThatJoinsAListenersPortReceivesIntact)
{
    const int peer = Listen();
    const int listener = Listen();
    const int joining = UDT::socket(AF_INET, 1, 0);
    const sockaddr_in shared = Loopback(LocalPort(listener));
    ASSERT_EQ(0, UDT::bind(joining, reinterpret_cast<const sockaddr*>(&shared), sizeof(shared)))
        << UDT::last_error_text();
    auto accepted = std::async(std::launch::async, [&] { return UDT::accept(peer, nullptr, nullptr); });
    const sockaddr_in far = Loopback(LocalPort(peer));
    ASSERT_EQ(0, UDT::connect(joining, reinterpret_cast<const sockaddr*>(&far), sizeof(far)))
        << UDT::last_error_text();
    const int server = accepted.get();
    ASSERT_GE(server, 0) << UDT::last_error_text();
    ExpectTransfer(server, joining, RandomBytes(1 << 20, 31));
    for (const int id : {server, joining, listener, peer})
        UDT::close(id);
}

// What the kernel grants the UDP socket bound to the port.
int ReceiveBufferOfPort(int port)
{
    const auto buffers = TestSupport::BuffersOfPort(SOCK_DGRAM, port);
    return buffers ? buffers->receive / 2 : -1;
}

// A listener whose UDP buffer was set below the window it offers (as the
// server sets a fixed size) takes the buffer up to that window when it
// admits a connection, and a smaller size set afterwards on the accepted
// socket does not take it down again: what the socket cannot hold is
// dropped whenever the receive worker is held up. The sizes stay within a
// default host's limit of 208 KiB.
TEST(Transport, AListenersPortHoldsTheWindowItOffersItsConnections)
{
    constexpr int windowPackets = 100;
    constexpr int mss = 1500;
    constexpr int small = 64 * 1024;
    const int listener = UDT::socket(AF_INET, 1, 0);
    const int receiveBuffer = windowPackets * (mss - 28);
    ASSERT_EQ(0, UDT::setsockopt(listener, static_cast<int>(UDT::UdtOption::ReceiveBuffer), &receiveBuffer,
                                 sizeof(receiveBuffer)));
    ASSERT_EQ(0, UDT::setsockopt(listener, static_cast<int>(UDT::UdtOption::UdpReceiveBuffer), &small,
                                 sizeof(small)));
    const sockaddr_in address = Loopback(0);
    ASSERT_EQ(0, UDT::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)));
    ASSERT_EQ(0, UDT::listen(listener, 4));
    const int port = LocalPort(listener);
    ASSERT_EQ(small, ReceiveBufferOfPort(port));

    const Pair pair = ConnectThrough(listener, port);
    ASSERT_GE(pair.server, 0);
    EXPECT_GE(ReceiveBufferOfPort(port), windowPackets * mss);
    ASSERT_EQ(0, UDT::setsockopt(pair.server, static_cast<int>(UDT::UdtOption::UdpReceiveBuffer), &small,
                                 sizeof(small)));
    EXPECT_GE(ReceiveBufferOfPort(port), windowPackets * mss);
    ExpectTransfer(pair.client, pair.server, RandomBytes(1 << 20, 37));
    for (const int id : {pair.server, pair.client, listener})
        UDT::close(id);
}

// The bytes from a position on of a long pattern that both ends compute,
// eight at a time: the test code is unoptimised, and a call per byte made
// the pattern cost more than the transfer.
void FillPattern(char* out, std::uint64_t position, std::size_t size)
{
    for (std::size_t i = 0; i < size;) {
        std::uint64_t x = ((position + i) / 8 + 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
        x ^= x >> 31;
        const std::size_t offset = (position + i) % 8;
        const std::size_t count = std::min(8 - offset, size - i);
        std::memcpy(out + i, reinterpret_cast<const char*>(&x) + offset, count);
        i += count;
    }
}

TEST(Transport, MovesAFewHundredMegabytesByteForByte)
{
    constexpr std::uint64_t total = 256ull << 20;
    const int listener = Listen();
    const Pair pair = ConnectThrough(listener, LocalPort(listener));
    auto receiver = std::async(std::launch::async, [&] {
        std::vector<char> buffer(1 << 20);
        std::vector<char> expected(buffer.size());
        std::uint64_t received = 0;
        std::uint64_t mismatches = 0;
        while (received < total) {
            int count = 0;
            if (!UDT::recv(pair.server, buffer.data(), static_cast<int>(buffer.size()), &count) || count <= 0)
                break;
            const auto size = static_cast<std::size_t>(count);
            FillPattern(expected.data(), received, size);
            if (std::memcmp(buffer.data(), expected.data(), size) != 0)
                for (std::size_t i = 0; i < size; ++i)
                    mismatches += buffer[i] != expected[i];
            received += size;
        }
        return std::make_pair(received, mismatches);
    });
    std::vector<char> chunk(1 << 20);
    for (std::uint64_t sent = 0; sent < total;) {
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(total - sent, chunk.size()));
        FillPattern(chunk.data(), sent, size);
        std::size_t done = 0;
        while (done < size) {
            int count = 0;
            ASSERT_TRUE(UDT::send(pair.client, chunk.data() + done, static_cast<int>(size - done), &count));
            done += static_cast<std::size_t>(count);
        }
        sent += size;
    }
    const auto [received, mismatches] = receiver.get();
    EXPECT_EQ(total, received);
    EXPECT_EQ(0u, mismatches);
    UDT::close(pair.client);
    UDT::close(pair.server);
    UDT::close(listener);
}

TEST(Transport, CloseWithLingerDeliversDataStillInFlight)
{
    const int listener = Listen();
    const Pair pair = ConnectThrough(listener, LocalPort(listener));
    const std::string data = RandomBytes(8 << 20, 8);
    auto received = std::async(std::launch::async, [&] { return ReceiveAll(pair.server, data.size()); });
    ASSERT_TRUE(SendAll(pair.client, data));
    // Most of the data is still in the send buffer: the close waits for it.
    EXPECT_EQ(0, UDT::close(pair.client));
    EXPECT_TRUE(data == received.get());
    char byte = 0;
    int count = 0;
    EXPECT_FALSE(UDT::recv(pair.server, &byte, 1, &count));
    EXPECT_PRED1(IsGone, UDT::last_error_code());
    UDT::close(pair.server);
    UDT::close(listener);
}

TEST(Transport, CloseWithoutLingerDropsUnsentData)
{
    const int listener = Listen();
    const Pair pair = ConnectThrough(listener, LocalPort(listener));
    const UDT::UdtLinger off{0, 0};
    ASSERT_EQ(0, UDT::setsockopt(pair.client, static_cast<int>(UDT::UdtOption::Linger), &off, sizeof(off)));
    const std::string data = RandomBytes(8 << 20, 9);
    ASSERT_TRUE(SendAll(pair.client, data));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, UDT::close(pair.client));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    const std::string got = ReceiveAll(pair.server, data.size());
    EXPECT_LT(got.size(), data.size());
    EXPECT_TRUE(got == data.substr(0, got.size()));
    UDT::close(pair.server);
    UDT::close(listener);
}

TEST(Transport, ManyConnectionsShareTheListenersPort)
{
    const int listener = Listen(32);
    const int port = LocalPort(listener);
    constexpr int count = 8;
    std::vector<std::future<int>> clients;
    for (int i = 0; i < count; ++i)
        clients.push_back(std::async(std::launch::async, [port] { return Connect(port); }));
    std::vector<int> servers;
    for (int i = 0; i < count; ++i) {
        const int server = UDT::accept(listener, nullptr, nullptr);
        ASSERT_GE(server, 0) << UDT::last_error_text();
        EXPECT_EQ(port, LocalPort(server));
        servers.push_back(server);
    }
    // Each server socket answers with its own id; each client gets its own reply.
    std::vector<std::future<bool>> transfers;
    for (int server : servers) {
        transfers.push_back(std::async(std::launch::async, [server] {
            const std::string request = ReceiveAll(server, 4);
            return request == "ping" && SendAll(server, RandomBytes(256 << 10, static_cast<unsigned>(server)));
        }));
    }
    for (auto& client : clients) {
        const int id = client.get();
        ASSERT_TRUE(SendAll(id, "ping"));
        EXPECT_EQ(256u << 10, ReceiveAll(id, 256 << 10).size());
        UDT::close(id);
    }
    for (auto& transfer : transfers)
        EXPECT_TRUE(transfer.get());
    for (int server : servers)
        UDT::close(server);
    UDT::close(listener);
}

TEST(Transport, SurvivesConnectAndCloseInALoop)
{
    const int listener = Listen(64);
    const int port = LocalPort(listener);
    for (int round = 0; round < 40; ++round) {
        const Pair pair = ConnectThrough(listener, port);
        ASSERT_GE(pair.server, 0);
        const std::string data = RandomBytes(4096, static_cast<unsigned>(round));
        ExpectTransfer(pair.client, pair.server, data);
        // Alternate which side closes first.
        if (round % 2 == 0) {
            EXPECT_EQ(0, UDT::close(pair.client));
            EXPECT_EQ(0, UDT::close(pair.server));
        } else {
            EXPECT_EQ(0, UDT::close(pair.server));
            EXPECT_EQ(0, UDT::close(pair.client));
        }
    }
    EXPECT_EQ(0, UDT::close(listener));
}

// Rate control with a fixed window and a short retransmission time-out, so
// that a silent peer is noticed within seconds.
class QuickExpiryControl : public Udt::CCC {
public:
    void Init() override
    {
        congestionWindow_ = 256;
        packetSendPeriod_ = 10;
        SetRto(100000);
    }
};

TEST(Transport, DeclaresASilentPeerBroken)
{
    const int listener = Listen();
    Udt::CCCFactory<QuickExpiryControl> factory;
    ASSERT_EQ(0, UseControl(listener, factory));
    TestSupport::LossyRelay relay(LocalPort(listener), {}, 11);
    const auto [client, server] = ConnectThrough(listener, relay.Port(), [&](int id) {
        ASSERT_EQ(0, UseControl(id, factory));
    });
    ASSERT_GE(server, 0);
    ExpectTransfer(client, server, RandomBytes(64 << 10, 5));

    relay.GoSilent();
    const auto start = std::chrono::steady_clock::now();
    const std::string more = RandomBytes(256 << 10, 6);
    int sent = 0;
    ASSERT_TRUE(UDT::send(client, more.data(), static_cast<int>(more.size()), &sent));
    char buffer[1024];
    int received = 0;
    // The server waits for data that never comes until its side breaks too.
    EXPECT_FALSE(UDT::recv(server, buffer, sizeof(buffer), &received));
    EXPECT_EQ(-1, received);
    EXPECT_PRED1(IsGone, UDT::last_error_code());
    while (UDT::socket_state(client) == UDT::UdtSocketStatus::Connected
        && std::chrono::steady_clock::now() - start < std::chrono::seconds(15))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_NE(UDT::UdtSocketStatus::Connected, UDT::socket_state(client));
    EXPECT_LT(elapsed, std::chrono::seconds(10));
    EXPECT_FALSE(UDT::send(client, more.data(), 10, &sent));
    EXPECT_PRED1(IsGone, UDT::last_error_code());
    UDT::close(client);
    UDT::close(server);
    UDT::close(listener);
}

// On its first acknowledgement, reads the connection's performance figures
// and greets the peer with a control packet of its own; the peer's control
// counts the greetings it receives.
class GreetingControl : public Udt::CCC {
public:
    static constexpr std::int32_t GreetingType = 7;
    static inline std::atomic<int> greetingsReceived{0};
    static inline std::atomic<bool> performanceRead{false};

    void OnAck(std::int32_t) override
    {
        if (greeted_)
            return;
        greeted_ = true;
        const Udt::UdtPerformance* performance = GetPerformanceInfo();
        performanceRead = performance != nullptr && performance->packetsSentTotal > 0;
        Udt::UdtPacket packet;
        packet.Pack(Udt::UdtPacketType::UserDefined, &GreetingType);
        SendCustomMessage(packet);
    }
    void ProcessCustomMessage(const Udt::UdtPacket& packet) override
    {
        if (packet.GetExtendedType() == GreetingType)
            ++greetingsReceived;
    }

private:
    bool greeted_ = false;
};

TEST(Transport, CongestionControlReachesItsPeerAndItsConnectionFigures)
{
    Udt::CCCFactory<GreetingControl> factory;
    const int listener = Listen();
    ASSERT_EQ(0, UseControl(listener, factory));
    auto accepted = std::async(std::launch::async, [&] { return UDT::accept(listener, nullptr, nullptr); });
    const int client = UDT::socket(AF_INET, 1, 0);
    ASSERT_EQ(0, UseControl(client, factory));
    const sockaddr_in address = Loopback(LocalPort(listener));
    ASSERT_EQ(0, UDT::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof(address)))
        << UDT::last_error_text();
    const int server = accepted.get();
    ASSERT_GE(server, 0);
    ExpectTransfer(client, server, RandomBytes(256 << 10, 9));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (GreetingControl::greetingsReceived == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(GreetingControl::greetingsReceived.load(), 1);
    EXPECT_TRUE(GreetingControl::performanceRead.load());
    UDT::close(client);
    UDT::close(server);
    UDT::close(listener);
}

} // namespace

// Rate control that holds one sending period, with a window that never
// limits and a time-out that never fires on loopback (a time-out sends the
// next packet at once), so that the pacing alone shapes the run.
template <int PeriodUs>
class FixedPeriodControl : public Udt::CCC {
public:
    void Init() override
    {
        packetSendPeriod_ = PeriodUs;
        congestionWindow_ = 100000;
        SetRto(2'000'000);
    }
};

// Sends about that many packets through a relay that notes each datagram as
// it comes (the kernel's arrival stamps) and holds them against the period:
// the data packets leave in sequence, each byte once, and paced: packets
// may go out together a little ahead of their time, but the run keeps to
// the period's schedule.
template <int PeriodUs>
void ExpectPacedRun(int packets)
{
    const int listener = Listen();
    Udt::CCCFactory<FixedPeriodControl<PeriodUs>> factory;
    ASSERT_EQ(0, UseControl(listener, factory));
    TestSupport::LossyRelay relay(LocalPort(listener), {}, 17);
    const auto [client, server] = ConnectThrough(listener, relay.Port(), [&](int id) {
        ASSERT_EQ(0, UseControl(id, factory));
    });
    ASSERT_GE(server, 0);
    constexpr std::size_t payload = 1456; // the default segment less the headers
    relay.StartRecording();
    ExpectTransfer(client, server, RandomBytes(payload * static_cast<std::size_t>(packets) - 100, 21));

    std::vector<TestSupport::LossyRelay::Datagram> data;
    for (const auto& datagram : relay.ClientDatagrams())
        if ((datagram.words[0] & 0x80000000u) == 0)
            data.push_back(datagram);
    ASSERT_GE(data.size(), 8u);
    std::size_t bytes = data[0].size - 16;
    // The schedule's length: the packet after a probe packet follows at once.
    std::int64_t nominalUs = 0;
    for (std::size_t i = 1; i < data.size(); ++i) {
        ASSERT_EQ(data[i].words[0], (data[i - 1].words[0] + 1) & 0x7FFFFFFFu) << "packet " << i;
        EXPECT_LE(data[i].size, 16 + payload) << "packet " << i;
        bytes += data[i].size - 16;
        if ((data[i - 1].words[0] & 15) != 0)
            nominalUs += PeriodUs;
    }
    // Each byte once: nothing sent twice, nothing merged.
    EXPECT_EQ(bytes, payload * static_cast<std::size_t>(packets) - 100);
    // The first packet may be held up and the others catch up behind it, so
    // the run's length says little about the release window itself; but a
    // pacing that stopped waiting would take far less than the schedule.
    const auto elapsedUs =
        std::chrono::duration_cast<std::chrono::microseconds>(data.back().arrived - data.front().arrived).count();
    EXPECT_GE(elapsedUs, nominalUs / 2) << "us for " << data.size() << " packets at " << PeriodUs << " us";
    UDT::close(client);
    UDT::close(server);
    UDT::close(listener);
}

TEST(Transport, PacingKeepsThePeriodsRateAndThePacketsOrder)
{
    ExpectPacedRun<20>(3000); // ten packets to a window of release
    ExpectPacedRun<250>(600); // a wait for every packet
}
