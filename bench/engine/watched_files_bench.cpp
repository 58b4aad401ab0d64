// How fast a folder watcher sends a folder of small files: files dropped
// into a watched folder while the watcher runs, timed until the last one is
// whole on the server. The server runs in this process on the in-memory test
// host, in a network namespace of its own. With --tree, what watching a tree
// of folders costs while nothing changes: the processor time of one poll
// with a watch of the top folder alone and with one of every folder, and the
// single watcher's start and idle processor use on that tree. See README.md.

// The test host and its helpers need no test framework; they are compiled
// in here so the benchmark links the engine library alone.
#include "support/private_network.cpp"
#include "support/temp_dir.cpp"
#include "support/test_server_host.cpp"

#include "core/types/configuration/client_type.h"
#include "engine/folder_watcher.h"
#include "engine/single_watcher.h"
#include "engine/veltrane_engine.h"
#include "pal/io/file_watcher.h"

#include <time.h>

#include <boost/filesystem.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Veltrane::Core::Types::IO::ChannelType;

struct Options {
    int files = 1000;
    std::size_t size = 16 * 1024;
    ChannelType channel = ChannelType::Tcp;
    bool tree = false;
    int folders = 1000;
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
        } else if (option == "--tree") {
            options.tree = true;
        } else if (option == "--folders" && i + 1 < argc) {
            options.folders = std::atoi(argv[++i]);
            if (options.folders < 1)
                return false;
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

double CpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

class IgnoringListener : public Pal::IO::IFileWatchListener {
public:
    void OnFileChange(std::int32_t, const boost::filesystem::path&, const std::string&,
                      Pal::IO::FileChangeKind) override
    {
    }
};

// The clock of the polls' full rescans, moved by hand.
std::chrono::steady_clock::time_point pollClock{};
std::chrono::steady_clock::time_point ReadPollClock()
{
    return pollClock;
}

// The folders of the tree, relative to its top: ten at the top, the rest
// spread below them, each holding ten files.
std::vector<std::string> MakeTree(const std::string& top, int folders)
{
    std::vector<std::string> made;
    const int groups = std::min(10, folders);
    for (int i = 0; i < folders; ++i) {
        const std::string group = "group" + std::to_string(i % groups);
        made.push_back(i < groups ? group : group + "/folder" + std::to_string(i));
        const std::string path = top + "/" + made.back();
        boost::filesystem::create_directories(path);
        for (int file = 0; file < 10; ++file)
            std::ofstream(path + "/file" + std::to_string(file) + ".txt") << "contents";
    }
    return made;
}

// The processor time of one poll of the watches, nothing having changed;
// with `fullRescan`, one where every watch lists its folder anew, as each
// does once a minute.
double SecondsOfOnePoll(const std::string& top, const std::vector<std::string>& watched, bool fullRescan)
{
    Pal::IO::FileWatcher watcher(&ReadPollClock);
    watcher.AddWatch(top, std::make_unique<IgnoringListener>(), 1);
    for (const std::string& folder : watched)
        watcher.AddWatch(top + "/" + folder, std::make_unique<IgnoringListener>(), 1);
    watcher.Poll(); // the first scans take the snapshots
    const int polls = fullRescan ? 20 : 500;
    double spent = 0;
    for (int i = 0; i < polls; ++i) {
        if (fullRescan)
            pollClock += std::chrono::seconds(61);
        const double start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        watcher.Poll();
        spent += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
    }
    return spent / polls;
}

int RunTreeCase(const Options& options)
{
    TestSupport::TempDir top;
    const std::vector<std::string> folders = MakeTree(top.Path(), options.folders);
    std::cout << "a tree of " << folders.size() << " folders of 10 files" << std::endl;
    for (const bool fullRescan : {false, true}) {
        const double one = SecondsOfOnePoll(top.Path(), {}, fullRescan);
        const double every = SecondsOfOnePoll(top.Path(), folders, fullRescan);
        std::cout << (fullRescan ? "a poll of full rescans: " : "a poll: ") << one * 1e6
                  << " us with the top folder's watch alone, " << every * 1e6 << " us with one for each of the "
                  << folders.size() + 1 << " folders" << std::endl;
    }

    const double wallStart = CpuSeconds(CLOCK_MONOTONIC);
    const double cpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    Veltrane::Engine::SingleWatcher watcher(top.Path());
    const double wallStarted = CpuSeconds(CLOCK_MONOTONIC);
    const double cpuStarted = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    // Past the start's own work on the watching thread.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpuIdle = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double wallIdle = CpuSeconds(CLOCK_MONOTONIC);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double idleShare =
        (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuIdle) / (CpuSeconds(CLOCK_MONOTONIC) - wallIdle);
    std::cout << "the single watcher: started in " << (wallStarted - wallStart) * 1000 << " ms ("
              << (cpuStarted - cpuStart) * 1000 << " ms of processor time), idle it uses " << idleShare * 100
              << " % of a processor" << std::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::cout << "watched_files_bench [--files <count, default 1000>] [--size <bytes, default 16384>] "
                     "[--tcp | --udp]\n"
                     "watched_files_bench --tree [--folders <count, default 1000>]\n";
        return 1;
    }
    if (options.tree)
        return RunTreeCase(options);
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
