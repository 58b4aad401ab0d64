// How fast a folder watcher sends a folder of small files: files dropped
// into a watched folder while the watcher runs, timed until the last one is
// whole on the server. The server runs in this process on the in-memory test
// host, in a network namespace of its own. See README.md.

// The test host and its helpers need no test framework; they are compiled
// in here so the benchmark links the engine library alone.
#include "support/private_network.cpp"
#include "support/temp_dir.cpp"
#include "support/test_server_host.cpp"

#include "core/types/configuration/client_type.h"
#include "engine/folder_watcher.h"
#include "engine/veltrane_engine.h"

#include <boost/filesystem.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using Veltrane::Core::Types::IO::ChannelType;

struct Options {
    int files = 1000;
    std::size_t size = 16 * 1024;
    ChannelType channel = ChannelType::Tcp;
};

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--files" && i + 1 < argc) {
            options.files = std::atoi(argv[++i]);
            if (options.files < 1)
                return false;
        } else if (option == "--size" && i + 1 < argc) {
            const long size = std::atol(argv[++i]);
            if (size < 1)
                return false;
            options.size = static_cast<std::size_t>(size);
        } else if (option == "--udp") {
            options.channel = ChannelType::Udp;
        } else if (option == "--tcp") {
            options.channel = ChannelType::Tcp;
        } else {
            return false;
        }
    }
    return true;
}

// How many of the files are whole in the folder.
int CountArrived(const std::string& folder, std::size_t size)
{
    int count = 0;
    boost::system::error_code error;
    for (boost::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const auto& path = entry->path();
        if (path.extension() == ".bin" && boost::filesystem::file_size(path, error) == size && !error)
            ++count;
    }
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::cout << "watched_files_bench [--files <count, default 1000>] [--size <bytes, default 16384>] "
                     "[--tcp | --udp]\n";
        return 1;
    }
    if (!TestSupport::EnterPrivateNetwork()) {
        std::cerr << "A network namespace of its own is needed (run as root)." << std::endl;
        return 1;
    }
    TestSupport::TestServerHost host;
    TestSupport::RunningTestServer server(host);
    const std::string watched = host.Root() + "/watched";
    const std::string arrivals = host.SharePath("Files") + "/inbox";
    boost::filesystem::create_directories(watched);
    boost::filesystem::create_directories(arrivals);

    double seconds = 0;
    int arrived = 0;
    {
        Veltrane::Engine::VeltraneEngine engine(Veltrane::Core::Types::Identifiers::ClientApplicationID::NewID());
        auto client = engine.CreateRemoteClient(false, options.channel, boost::none, boost::none, 60);
        client->Open("127.0.0.1", TestSupport::Alice.name, TestSupport::Alice.password, boost::none,
                     Veltrane::Core::Types::Configuration::ClientType::TransferClient);
        Veltrane::Engine::IFolderWatcher* watcher =
            engine.CreateFolderWatcher(client, watched, "Files", "inbox", boost::none, "", boost::none);
        std::atomic<bool> keepRunning{true};
        auto run = std::async(std::launch::async, [&] { return watcher->Run(keepRunning, 3600); });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));

        const std::string bytes(options.size, 'v');
        const auto start = Clock::now();
        for (int i = 0; i < options.files; ++i)
            std::ofstream(watched + "/file" + std::to_string(100000 + i) + ".bin", std::ios::binary) << bytes;
        const auto written = Clock::now();
        const auto deadline = start + std::chrono::minutes(30);
        Clock::time_point first = start;
        while ((arrived = CountArrived(arrivals, options.size)) < options.files && Clock::now() < deadline) {
            if (arrived > 0 && first == start)
                first = Clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::cout << "written in " << std::chrono::duration<double>(written - start).count() << " s, first file on "
                  << "the server after " << std::chrono::duration<double>(first - start).count()
                  << " s" << std::endl;

        keepRunning = false;
        run.get();
        engine.ReleaseFolderWatcher(watcher);
        engine.ReleaseClient(client);
    }
    std::cout << arrived << " of " << options.files << " files of " << options.size << " bytes over "
              << (options.channel == ChannelType::Udp ? "UDP" : "TCP") << " in " << seconds << " s ("
              << seconds * 1000 / options.files << " ms a file)" << std::endl;
    return arrived == options.files ? 0 : 1;
}
