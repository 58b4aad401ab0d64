// The server's memory under a flood of transport connections that never send
// their header, or under one user's sessions that each send an unfinished
// request document of 200 MB. A child process opens the connections (the
// transport's from 127.0.0.2); the server runs in this process on the
// in-memory test host, and its resident memory is sampled before, during
// and after the flood. See README.md.

// The test host and its helpers need no test framework; they are compiled
// in here so the benchmark links the engine library alone.
#include "support/private_network.cpp"
#include "support/temp_dir.cpp"
#include "support/test_server_host.cpp"
#include "support/scoped_environment.h"
#include "support/transport_flood.h"

#include "core/server/server_test_client.h"

#include "pal/diagnostics/trace.h"

#include <malloc.h>
#include <netinet/in.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int connections = 1000;
    int holdSeconds = 5;
    // Sessions of one user sending unfinished documents instead; 0: none.
    int documents = 0;
};

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if ((option == "--connections" || option == "--hold" || option == "--documents") && i + 1 < argc) {
            const int value = std::atoi(argv[++i]);
            if (value < 1)
                return false;
            (option == "--connections" ? options.connections
                                       : option == "--hold" ? options.holdSeconds : options.documents) = value;
        } else {
            return false;
        }
    }
    return true;
}

// Resident memory of this process in KiB.
long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

// The attacker: connections from 127.0.0.2, all on one local port, none
// sending a header; held open, then closed when the process ends.
int Flood(int connections, int holdSeconds)
{
    Pal::InitializationScope platform;
    const TestSupport::TransportFlood flood = TestSupport::OpenTransportFlood("127.0.0.2", 5001, connections);
    std::cout << "flood: " << flood.connected << " of " << connections << " connections completed their handshake"
              << std::endl;
    std::this_thread::sleep_for(std::chrono::seconds(holdSeconds));
    return 0;
}

// The attacker: one ordinary user's sessions, each sending an unfinished
// document of 200 MB at once (a status request with a long comment). Once
// they are sent, the administrator lists a share and times its answer; the
// sessions are held a while, then closed when the process ends.
int SendDocuments(int sessions, int holdSeconds)
{
    // The server's certificate is pinned here, not in the user's own data.
    const TestSupport::TempDir userData;
    const TestSupport::ScopedEnvironment pins("XDG_DATA_HOME", userData.Path().c_str());
    Pal::InitializationScope platform;
    constexpr std::size_t DocumentBytes = 200 * 1000 * 1000;
    const std::string request =
        ServerTest::Control::WriteOverallStatusRequest(ServerTest::NewRequest<ServerTest::Control::OverallStatusRequest>());
    const std::string head = request.substr(0, request.find("<request")) + "<!--";
    const std::string filler(1024 * 1024, 'x');
    std::vector<std::unique_ptr<ServerTest::ControlConnection>> attackers;
    for (int i = 0; i < sessions; ++i) {
        attackers.push_back(std::make_unique<ServerTest::ControlConnection>());
        ServerTest::Login(*attackers.back(), TestSupport::Alice);
    }
    ServerTest::ControlConnection admin;
    ServerTest::Login(admin, TestSupport::Administrator);
    std::atomic<int> sent{0};
    std::vector<std::thread> senders;
    for (auto& attacker : attackers)
        senders.emplace_back([&, connection = attacker.get()] {
            try {
                connection->Send(head);
                for (std::size_t bytes = 0; bytes < DocumentBytes; bytes += filler.size())
                    connection->Send(filler);
                ++sent;
            } catch (const std::exception&) {
                // The server ended this one.
            }
        });
    for (std::thread& sender : senders)
        sender.join();
    std::cout << "documents: " << sent << " of " << sessions << " sessions sent all 200 MB" << std::endl;

    auto listing = ServerTest::NewRequest<ServerTest::Control::ListFileOrDirectoryRequest>();
    listing.mountPoint = "Files";
    const auto start = Clock::now();
    try {
        admin.Call(ServerTest::Control::WriteListFileOrDirectoryRequest(listing),
                   ServerTest::Control::ReadListFileOrDirectoryResponse);
        std::cout << "another user's listing answered in "
                  << std::chrono::duration<double, std::milli>(Clock::now() - start).count() << " ms" << std::endl;
    } catch (const std::exception& failure) {
        std::cout << "another user's listing failed: " << failure.what() << std::endl;
    }
    std::this_thread::sleep_for(std::chrono::seconds(holdSeconds));
    return 0;
}

std::atomic<int> refusals{0};

void CountRefusals(int, void*, const char* text)
{
    if (std::string(text).rfind("Refused UDP data connection", 0) == 0)
        ++refusals;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::cout << "server_flood_bench [--connections <count, default 1000>] [--hold <seconds, default 5>]\n"
                     "                   [--documents <sessions>]\n";
        return 1;
    }
    if (!TestSupport::EnterPrivateNetwork()) {
        std::cerr << "A network namespace of its own is needed (run as root)." << std::endl;
        return 1;
    }
    // The child starts before any thread of this process exists.
    int go[2];
    if (::pipe(go) != 0)
        return 1;
    const pid_t child = ::fork();
    if (child == 0) {
        char byte = 0;
        ::close(go[1]);
        if (::read(go[0], &byte, 1) != 1)
            ::_exit(1);
        ::_exit(options.documents > 0 ? SendDocuments(options.documents, options.holdSeconds)
                                      : Flood(options.connections, options.holdSeconds));
    }
    ::close(go[0]);

    Pal::Diagnostics::SetTraceLevel(Pal::Diagnostics::TraceLevel::Detail);
    Pal::Diagnostics::SetTraceCallback(&CountRefusals, nullptr);
    long baseline = 0;
    long peak = 0;
    long after = 0;
    {
        TestSupport::TestServerHost host;
        TestSupport::RunningTestServer server(host);
        baseline = ResidentKiB();
        const auto start = Clock::now();
        if (::write(go[1], "g", 1) != 1)
            return 1;
        int status = 0;
        long peakInUse = 0;
        while (::waitpid(child, &status, WNOHANG) == 0) {
            peak = std::max(peak, ResidentKiB());
            ::malloc_trim(0);
            peakInUse = std::max(peakInUse, ResidentKiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // The flood's connections are gone (the transport frees a closed
        // one after a second); the allocator is asked to give back what it
        // keeps, so what stays is memory still in use.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ::malloc_trim(0);
        after = ResidentKiB();
        std::cout << "flood lasted " << seconds << " s";
        if (options.documents == 0)
            std::cout << "; refused at once: " << refusals;
        std::cout << std::endl;
        std::cout << "peak in use (the allocator trimmed at each sample): " << peakInUse / 1024 << " MiB" << std::endl;
    }
    Pal::Diagnostics::SetTraceCallback(nullptr, nullptr);
    std::cout << "server resident memory: before " << baseline / 1024 << " MiB, peak during the flood "
              << peak / 1024 << " MiB (+" << (peak - baseline) / 1024 << " MiB), after " << after / 1024 << " MiB"
              << std::endl;
    return 0;
}
