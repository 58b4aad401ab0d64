// DornavellCopy --watchFolder as a user leaves it running, against
// veltrane-server, each a process of its own in a network namespace of the
// benchmark's. Bursts of small files: the watcher's threads and resident
// memory before them, at their highest, and 30 s after the last file is on
// the server, every file compared there byte for byte. With --idle: the
// watcher's wake-ups (context switches of its threads) a second and its
// processor time while it has nothing to do, on an empty folder and on a
// tree of folders of ten files each that the server already holds. See
// README.md.

// The helpers need no test framework; compiled in here so the benchmark
// links the engine library alone.
#include "support/child_process.cpp"
#include "support/ordinary_user.cpp"
#include "support/private_network.cpp"
#include "support/server_process.cpp"
#include "support/temp_dir.cpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
    int bursts = 8;
    int files = 500;
    int gapSeconds = 3;
    bool idle = false;
    int folders = 1000;
    bool tcp = false;
    // Another build's, to compare with.
    std::string client = DORNAVELL_COPY_PATH;
};

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--bursts" && hasValue)
            options.bursts = std::atoi(argv[++i]);
        else if (option == "--files" && hasValue)
            options.files = std::atoi(argv[++i]);
        else if (option == "--gap" && hasValue)
            options.gapSeconds = std::atoi(argv[++i]);
        else if (option == "--folders" && hasValue)
            options.folders = std::atoi(argv[++i]);
        else if (option == "--idle")
            options.idle = true;
        else if (option == "--tcp")
            options.tcp = true;
        else if (option == "--client" && hasValue)
            options.client = argv[++i];
        else
            return false;
    }
    return options.bursts > 0 && options.files > 0 && options.gapSeconds >= 0 && options.folders > 0;
}

// A field of /proc/<pid>/status, as its number (kB for the sizes).
long StatusField(const std::string& path, const std::string& field)
{
    std::ifstream status(path);
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, field.size(), field) == 0)
            return std::atol(line.c_str() + field.size());
    return -1;
}

struct Sample {
    long threads = 0;
    long residentKiB = 0;
};

Sample SampleOf(pid_t pid)
{
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    return Sample{StatusField(status, "Threads:"), StatusField(status, "VmRSS:")};
}

// The process's processor time so far, in seconds (every thread's, ended
// ones too).
double CpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index)
        if (index == 14 || index == 15)
            ticks += std::atol(field.c_str());
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The context switches of the process's threads that live now: each is a
// wake-up after a sleep or a wait, or a preemption.
long ContextSwitches(pid_t pid)
{
    long total = 0;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        const std::string status = task.path().string() + "/status";
        total += std::max(0L, StatusField(status, "voluntary_ctxt_switches:"));
        total += std::max(0L, StatusField(status, "nonvoluntary_ctxt_switches:"));
    }
    return total;
}

// Samples the process every 50 ms and keeps the highest figures.
class Sampler {
public:
    explicit Sampler(pid_t pid)
        : pid_(pid), thread_([this] {
              while (!stop_) {
                  const Sample now = SampleOf(pid_);
                  peakThreads_ = std::max(peakThreads_.load(), now.threads);
                  peakResident_ = std::max(peakResident_.load(), now.residentKiB);
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
          })
    {
    }
    ~Sampler()
    {
        stop_ = true;
        thread_.join();
    }
    Sample Peak() const { return Sample{peakThreads_, peakResident_}; }

private:
    const pid_t pid_;
    std::atomic<bool> stop_{false};
    std::atomic<long> peakThreads_{0};
    std::atomic<long> peakResident_{0};
    std::thread thread_;
};

std::string Describe(const Sample& sample)
{
    return std::to_string(sample.threads) + " threads, " + std::to_string(sample.residentKiB / 1024) + " MiB";
}

std::string Contents(int burst, int file)
{
    std::string line = "burst " + std::to_string(burst) + " file " + std::to_string(file) + "\n";
    std::string bytes;
    while (bytes.size() < 1000)
        bytes += line;
    bytes.resize(1000);
    return bytes;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The watcher on the folder, logged in as the server's administrator.
std::unique_ptr<TestSupport::ChildProcess> StartWatcher(const std::string& folder, const Options& options)
{
    std::vector<std::string> arguments{"--password", TestSupport::ServerProcess::AdminPassword, "--watchFolder",
                                       folder};
    if (options.tcp)
        arguments.push_back("--tcp");
    arguments.push_back(std::string(TestSupport::ServerProcess::AdminName) + "@127.0.0.1:/Files/inbox");
    return std::make_unique<TestSupport::ChildProcess>(options.client, arguments);
}

int RunBursts(const Options& options, const TestSupport::ServerProcess& server, const std::string& root)
{
    const fs::path watched = root + "/watched";
    const fs::path inbox = server.Storage() + "/inbox";
    fs::create_directories(watched);
    fs::create_directories(inbox);
    auto watcher = StartWatcher(watched.string(), options);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const pid_t pid = watcher->Pid();
    const Sample idle = SampleOf(pid);
    std::cout << options.bursts << " x " << options.files << " files of 1000 bytes, a burst every "
              << options.gapSeconds << " s, over " << (options.tcp ? "TCP" : "UDP") << std::endl;
    std::cout << "idle: " << Describe(idle) << std::endl;

    Sampler sampler(pid);
    const int total = options.bursts * options.files;
    const auto start = Clock::now();
    for (int burst = 0; burst < options.bursts; ++burst) {
        for (int file = 0; file < options.files; ++file) {
            const std::string name = "b" + std::to_string(burst) + "_f" + std::to_string(10000 + file) + ".bin";
            std::ofstream(watched / name, std::ios::binary) << Contents(burst, file);
        }
        std::cout << "burst " << burst + 1 << " written at "
                  << std::chrono::duration<double>(Clock::now() - start).count() << " s: " << Describe(SampleOf(pid))
                  << std::endl;
        if (burst + 1 < options.bursts)
            std::this_thread::sleep_for(std::chrono::seconds(options.gapSeconds));
    }
    // Whole on the server: its final name and its size.
    const auto arrived = [&] {
        int count = 0;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(inbox, error))
            if (entry.path().extension() == ".bin" && entry.file_size(error) == 1000 && !error)
                ++count;
        return count;
    };
    const auto deadline = Clock::now() + std::chrono::minutes(20);
    int count = 0;
    while ((count = arrived()) < total && Clock::now() < deadline && !watcher->HasEnded())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto last = Clock::now();
    std::cout << count << " of " << total << " on the server after "
              << std::chrono::duration<double>(last - start).count() << " s: " << Describe(SampleOf(pid)) << std::endl;
    for (const int seconds : {5, 10, 20, 30}) {
        std::this_thread::sleep_for(last + std::chrono::seconds(seconds) - Clock::now());
        std::cout << seconds << " s after the last: " << Describe(SampleOf(pid)) << std::endl;
    }
    const Sample settled = SampleOf(pid);
    const Sample peak = sampler.Peak();

    int same = 0;
    for (int burst = 0; burst < options.bursts; ++burst)
        for (int file = 0; file < options.files; ++file) {
            const std::string name = "b" + std::to_string(burst) + "_f" + std::to_string(10000 + file) + ".bin";
            same += ReadAll(inbox / name) == Contents(burst, file) ? 1 : 0;
        }
    std::cout << "peak: " << Describe(peak) << " (" << peak.threads - idle.threads << " threads above idle)"
              << std::endl;
    std::cout << "30 s after the last: " << Describe(settled) << " ("
              << (settled.residentKiB - idle.residentKiB) / 1024 << " MiB above idle)" << std::endl;
    std::cout << same << " of " << total << " files byte for byte on the server" << std::endl;
    return same == total ? 0 : 1;
}

// The folders of a tree, ten at the top and the rest below them, ten small
// files in each, copied into the server's inbox with the same times, so
// that the watcher's first look finds the server holding every one.
void MakeTreeHeldByTheServer(const fs::path& top, const fs::path& inbox, int folders)
{
    const int groups = std::min(10, folders);
    for (int i = 0; i < folders; ++i) {
        const std::string group = "group" + std::to_string(i % groups);
        const std::string folder = i < groups ? group : group + "/folder" + std::to_string(i);
        fs::create_directories(top / folder);
        fs::create_directories(inbox / folder);
        for (int file = 0; file < 10; ++file) {
            const std::string name = folder + "/file" + std::to_string(file) + ".txt";
            std::ofstream(top / name) << "contents of " << name;
            fs::copy_file(top / name, inbox / name, fs::copy_options::overwrite_existing);
            fs::last_write_time(inbox / name, fs::last_write_time(top / name));
        }
    }
}

// Waits until the watcher's first look at its folder is over (three times
// in a row it used less than a tenth of a processor for two seconds), then
// measures ten seconds of rest.
void MeasureRest(const std::string& what, pid_t pid)
{
    const auto start = Clock::now();
    const auto patience = start + std::chrono::minutes(15);
    double before = CpuSeconds(pid);
    for (int quiet = 0; quiet < 3 && Clock::now() < patience;) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double now = CpuSeconds(pid);
        quiet = now - before < 0.2 ? quiet + 1 : 0;
        before = now;
    }
    std::cout << what << ": at rest " << std::chrono::duration<double>(Clock::now() - start).count()
              << " s after the start, with " << CpuSeconds(pid) << " s of processor time" << std::endl;
    const double cpuStart = CpuSeconds(pid);
    const long switchesStart = ContextSwitches(pid);
    const auto wallStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    const double cpu = CpuSeconds(pid) - cpuStart;
    const long switches = ContextSwitches(pid) - switchesStart;
    std::cout << what << ": " << static_cast<double>(switches) / wall << " wake-ups a second, "
              << cpu * 1000 / wall * 10 << " ms of processor time in 10 s; " << Describe(SampleOf(pid)) << std::endl;
}

int RunIdle(const Options& options, const TestSupport::ServerProcess& server, const std::string& root)
{
    const fs::path inbox = server.Storage() + "/inbox";
    fs::create_directories(inbox);
    {
        const fs::path empty = root + "/empty";
        fs::create_directories(empty);
        auto watcher = StartWatcher(empty.string(), options);
        MeasureRest("an empty folder", watcher->Pid());
    }
    const fs::path tree = root + "/tree";
    MakeTreeHeldByTheServer(tree, inbox, options.folders);
    auto watcher = StartWatcher(tree.string(), options);
    MeasureRest(std::to_string(options.folders) + " folders of 10 files the server holds", watcher->Pid());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::cout << "watch_folder_process_bench [--bursts <count, default 8>] [--files <per burst, default 500>] "
                     "[--gap <seconds between bursts, default 3>] [--tcp]\n"
                     "                           [--client <DornavellCopy to run, default this build's>]\n"
                     "watch_folder_process_bench --idle [--folders <count, default 1000>] [--client ...]\n";
        return 1;
    }
    if (!TestSupport::EnterPrivateNetwork()) {
        std::cerr << "A network namespace of its own is needed (run as root)." << std::endl;
        return 1;
    }
    TestSupport::TempDir root;
    TestSupport::ServerProcess server(root.Path());
    return options.idle ? RunIdle(options, server, root.Path()) : RunBursts(options, server, root.Path());
}
