// Throughput of the reliable UDP transport over loopback, optionally through
// the tests' lossy relay.
//
//   transport_bench [megabytes] [drop probability]
//
// Prints the bytes moved, the time taken, the rate and the sender's counters.

#include "tests/udt/lossy_relay.h"
#include "tests/udt/udt_test_support.h"
#include "udt/udt.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using UdtTest::Loopback;

[[noreturn]] void Die(const char* what)
{
    std::fprintf(stderr, "%s failed: %s\n", what, UDT::last_error_text());
    std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    const long long megabytes = argc > 1 ? std::atoll(argv[1]) : 300;
    const double drop = argc > 2 ? std::atof(argv[2]) : 0.0;
    const long long total = megabytes << 20;
    UDT::startup();

    const int listener = UDT::socket(AF_INET, 1, 0);
    sockaddr_in address = Loopback(0);
    if (UDT::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        Die("bind");
    if (UDT::listen(listener, 4) != 0)
        Die("listen");
    int length = sizeof(address);
    UDT::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    int port = ntohs(address.sin_port);

    std::unique_ptr<TestSupport::LossyRelay> relay;
    if (drop > 0) {
        relay = std::make_unique<TestSupport::LossyRelay>(port, TestSupport::RelayFaults{drop, 0, 0, 0}, 1);
        port = relay->Port();
    }

    auto accepted = std::async(std::launch::async, [&] { return UDT::accept(listener, nullptr, nullptr); });
    const int client = UDT::socket(AF_INET, 1, 0);
    const sockaddr_in target = Loopback(port);
    if (UDT::connect(client, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0)
        Die("connect");
    const int server = accepted.get();
    if (server < 0)
        Die("accept");

    auto receiver = std::async(std::launch::async, [&] {
        std::vector<char> buffer(1 << 20);
        long long received = 0;
        while (received < total) {
            int count = 0;
            if (!UDT::recv(server, buffer.data(), static_cast<int>(buffer.size()), &count) || count <= 0)
                break;
            received += count;
        }
        return received;
    });

    const std::vector<char> chunk(1 << 20, 'v');
    const auto start = std::chrono::steady_clock::now();
    long long sent = 0;
    while (sent < total) {
        int count = 0;
        const int size = static_cast<int>(std::min<long long>(total - sent, static_cast<long long>(chunk.size())));
        if (!UDT::send(client, chunk.data(), size, &count) || count < 0)
            Die("send");
        sent += count;
    }
    const long long received = receiver.get();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    UDT::UdtPerformance performance;
    UDT::performance_counters(client, &performance, false);
    std::printf("moved %lld of %lld bytes in %.3f s: %.1f MB/s (%.0f Mbit/s)\n", received, total, seconds,
        static_cast<double>(received) / seconds / (1 << 20), static_cast<double>(received) * 8 / seconds / 1e6);
    std::printf("packets sent %lld, retransmitted %d, loss reports %d, ACKs %d, period %.2f us, window %d\n",
        static_cast<long long>(performance.packetsSentTotal), performance.retransmissionsTotal,
        performance.lossReportsReceivedTotal, performance.acksReceivedTotal, performance.sendingPeriod,
        performance.congestionWindow);

    UDT::close(client);
    UDT::close(server);
    UDT::close(listener);
    UDT::cleanup();
    return received == total ? 0 : 1;
}
