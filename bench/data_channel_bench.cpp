// Moves one folder tree between two data channels over loopback TCP (or the
// reliable UDP transport) and the same number of bytes through one plain
// connection of the same kind, and compares the two. See README.md.

#include "core/common/channel/loopback_transfer.h"
#include "core/common/channel/pattern_file.h"
#include "core/common/channel/udt_loopback.h"
#include "pal/network/initialization.h"
#include "pal/network/socket.h"
#include "pal/system/random.h"
#include "pal/text/quantity.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 64-bit on purpose: 4 * GiB is 4294967296, which a 32-bit int cannot hold.
constexpr std::int64_t KiB = 1024;
constexpr std::int64_t MiB = 1024 * KiB;
constexpr std::int64_t GiB = 1024 * MiB;

struct Options {
    std::int64_t size = 4 * GiB;
    fs::path data = fs::temp_directory_path() / "veltrane-bench-tree";
    fs::path destination;
    bool keep = false;
    // Both ends with simulated I/O: the channel's own cost without the disk.
    bool simulated = false;
    // The tributary over the reliable UDP transport instead of TCP.
    bool udp = false;
};

// The defaults in this text are typed by hand, so a change in Options or in the derived
// destination has to be repeated here.
void PrintUsage()
{
    std::cout << "data_channel_bench [--size <bytes, e.g. 4G or 512M>] [--data <folder>] [--destination <folder>]\n"
                 "                   [--keep] [--simulated] [--udp]\n"
                 "  --size         bytes of the generated tree (default 4G)\n"
                 "  --data         where the tree is generated once and then reused\n"
                 "                 (default <temp>/veltrane-bench-tree)\n"
                 "  --destination  where the channel writes the copy (default <data>-copy); emptied first\n"
                 "  --keep         keep the copy afterwards\n"
                 "  --simulated    both ends with simulated I/O: no file is read or written\n"
                 "  --udp          the tributary over the reliable UDP transport instead of TCP\n";
}

// Answers false for an unknown argument, upon which main prints the usage. A missing value or too
// small a size throws instead, and main prints only the message.
bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Takes the argument after the current one and moves i onto it, so the loop's own ++i then
        // steps past the value. Whatever stands there is taken, even if it begins with two dashes.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::runtime_error("missing value after " + argument);
            return argv[++i];
        };
        if (argument == "--size")
            options.size = Pal::Units::ParseBytes(value());
        else if (argument == "--data")
            options.data = value();
        else if (argument == "--destination")
            options.destination = value();
        else if (argument == "--keep")
            options.keep = true;
        else if (argument == "--simulated")
            options.simulated = true;
        else if (argument == "--udp")
            options.udp = true;
        else
            return false;
    }
    if (options.size < MiB)
        throw std::runtime_error("--size must be at least 1M");
    // Derived only after the loop, so that --data counts wherever it stands on the command line:
    // --data /x gives /x-copy.
    if (options.destination.empty())
        options.destination = options.data.string() + "-copy";
    return true;
}

// Files of mixed sizes: half the bytes in large files, a quarter in files of
// an eighth of that, 15% in 1 MiB files and 10% in 16 KiB files.
struct FileGroup {
    const char* folder;
    std::int64_t fileSize;
    std::int64_t count;
};

// For 4 GiB this gives 2 files of 1 GiB, 8 of 128 MiB, 614 of 1 MiB and 26214 of 16 KiB. The
// counts are rounded down, so the sum falls a little short of the total, here by less than 1 MiB.
std::vector<FileGroup> TreeLayout(std::int64_t total)
{
    // The lower bounds matter for small totals: they keep large and medium files from getting
    // smaller than the 1 MiB ones, and the count below keeps at least one large file. A total of 1
    // MiB gives one large file, no medium or small ones and 6 tiny ones, slightly more than asked
    // for.
    const std::int64_t large = std::max<std::int64_t>(total / 4, MiB);
    const std::int64_t medium = std::max<std::int64_t>(large / 8, MiB);
    std::vector<FileGroup> groups = {
        {"large", large, std::max<std::int64_t>(total / 2 / large, 1)},
        {"medium", medium, total / 4 / medium},
        {"small", MiB, total * 15 / 100 / MiB},
        {"tiny", 16 * KiB, total / 10 / (16 * KiB)},
    };
    return groups;
}

std::int64_t LayoutBytes(const std::vector<FileGroup>& groups)
{
    std::int64_t bytes = 0;
    for (const auto& group : groups)
        bytes += group.fileSize * group.count;
    return bytes;
}

// The tree is made once per layout; a marker file tells a later run that it
// is complete.
void EnsureTree(const fs::path& root, const std::vector<FileGroup>& groups, std::int64_t size)
{
    // Lies beside the group folders, not in one of them. Run hands only those folders to the
    // transfer, so the marker is never sent.
    const fs::path marker = root / ".complete";
    // The size asked for, not the sum of the layout, which rounding makes differ: 4G is stamped as
    // 4294967296.
    const std::string stamp = std::to_string(size);
    if (fs::exists(marker)) {
        std::ifstream in(marker);
        std::string found;
        std::getline(in, found);
        if (found == stamp) {
            std::cout << "Using the tree in " << root << "\n";
            return;
        }
    }
    std::cout << "Generating " << Pal::Units::FormatBytes(LayoutBytes(groups)) << " in " << root << " ..."
              << std::endl;
    // Reached without a marker or with one for another size. Clearing the whole folder keeps files
    // of the earlier layout from being sent along with the new ones.
    fs::remove_all(root);
    std::uint64_t seed = 1;
    for (const auto& group : groups)
        ChannelTest::WritePatternFiles(root / group.folder, group.count, [&](std::int64_t) { return group.fileSize; },
                                       seed);
    // Has to stay the last step: a run that is interrupted while writing files leaves no marker,
    // and the next one starts the tree afresh.
    std::ofstream(marker) << stamp << "\n";
}

// A loopback listener on a port that is free now.
Pal::Network::Socket ListenOnLoopback()
{
    for (int attempt = 0;; ++attempt) {
        // The remainder is 0 to 39999, so the port lies between 20000 and 59999.
        const int port = 20000 + static_cast<int>(Pal::Random::NextUInt16() % 40000);
        try {
            Pal::Network::Socket listener;
            listener.Listen("127.0.0.1", port);
            return listener;
        } catch (const std::exception&) {
            // Any failure to listen counts as a taken port and leads to another random one.
            // Attempts count from 0, so the 51st failure is the one that reaches the caller.
            if (attempt == 50)
                throw;
        }
    }
}

struct ConnectedPair {
    Pal::Network::Socket client;
    Pal::Network::Socket server;
};

ConnectedPair ConnectOverLoopback()
{
    Pal::Network::Socket listener = ListenOnLoopback();
    ConnectedPair pair;
    // One thread can do both steps in this order, because the system completes the connection for
    // a listening socket before Accept is called.
    pair.client.Connect("127.0.0.1", listener.GetLocalEndpoint().GetPort(), 5);
    pair.server = listener.Accept(5);
    return pair;
}

struct Usage {
    double userSeconds = 0;
    double systemSeconds = 0;
    // A high-water mark of the process so far, in KiB as Linux reports it. It never falls, so
    // unlike the CPU times it cannot be split into phases by subtracting two readings.
    long peakResidentKiB = 0;
};

Usage ReadUsage()
{
    // RUSAGE_SELF covers all threads of the process, so the work of both ends of a transfer is in
    // the totals.
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_maxrss};
}

// Bytes through one plain connection, from one buffer into another, in
// the segment size: sendFully (buffer, length) on one end, receive (buffer,
// length) -> count on the other, on a thread each.
template <typename SendFully, typename Receive>
double PlainSeconds(std::int64_t bytes, SendFully sendFully, Receive receive)
{
    constexpr int Chunk = 32 * MiB;
    const auto start = Clock::now();
    // Sending needs a thread of its own: once the connection's buffers are full a send waits for
    // the reader, and on a single thread nobody would be reading.
    std::thread sender([&] {
        std::vector<char> buffer(Chunk, 'x');
        for (std::int64_t sent = 0; sent < bytes;) {
            // The last piece is shorter: 70 MiB goes out as 32, 32 and 6 MiB.
            const int length = static_cast<int>(std::min<std::int64_t>(Chunk, bytes - sent));
            sendFully(buffer.data(), length);
            sent += length;
        }
    });
    std::vector<char> buffer(Chunk);
    for (std::int64_t received = 0; received < bytes;) {
        // A receive may return less than asked for, so the count it answers is added up, not the
        // chunk size. Each one overwrites the buffer from its start, as the contents are not
        // looked at.
        const int got = receive(buffer.data(), static_cast<int>(std::min<std::int64_t>(Chunk, bytes - received)));
        if (got <= 0)
            throw std::runtime_error("plain connection ended early");
        received += got;
    }
    // Everything arrived, so the sender's connection may close.
    sender.join();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double PlainTcpSeconds(std::int64_t bytes)
{
    ConnectedPair pair = ConnectOverLoopback();
    Veltrane::Core::Common::Channel::SetSocketBufferSizes(pair.client, 4 * MiB, 0);
    Veltrane::Core::Common::Channel::SetSocketBufferSizes(pair.server, 4 * MiB, 0);
    return PlainSeconds(
        bytes, [&](const char* data, int length) { pair.client.WriteFully(data, length); },
        [&](char* buffer, int length) { return pair.server.Read(buffer, length); });
}

// The receiving end waits without a time-out, as the plain TCP end does.
double PlainUdtSeconds(std::int64_t bytes)
{
    ChannelTest::ConnectedUdtPair pair = ChannelTest::ConnectUdtOverLoopback();
    pair.server.SetReceiveTimeout(-1);
    return PlainSeconds(
        bytes, [&](const char* data, int length) { pair.client.SendFully(data, length); },
        [&](char* buffer, int length) { return pair.server.Receive(buffer, length); });
}

// Both ends of a transfer over a fresh loopback connection of the kind asked
// for.
struct ChannelPair {
    // The connecting side sends and the accepting side receives, the same direction as in the
    // plain runs. Each end takes over its half of the pair, and both get the same simulated
    // setting.
    explicit ChannelPair(const Options& options)
    {
        ChannelTest::ChannelEnd::Options ends;
        ends.simulated = options.simulated;
        if (options.udp) {
            ChannelTest::ConnectedUdtPair pair = ChannelTest::ConnectUdtOverLoopback();
            sender = std::make_unique<ChannelTest::ChannelEnd>(std::move(pair.client), ends);
            receiver = std::make_unique<ChannelTest::ChannelEnd>(std::move(pair.server), ends);
        } else {
            ConnectedPair pair = ConnectOverLoopback();
            sender = std::make_unique<ChannelTest::ChannelEnd>(std::move(pair.client), ends);
            receiver = std::make_unique<ChannelTest::ChannelEnd>(std::move(pair.server), ends);
        }
    }

    std::unique_ptr<ChannelTest::ChannelEnd> sender;
    std::unique_ptr<ChannelTest::ChannelEnd> receiver;
};

std::string Rate(std::int64_t bytes, double seconds)
{
    char text[96];
    std::snprintf(text, sizeof(text), "%.1f MiB/s (%.2f Gbit/s)", bytes / seconds / MiB, bytes * 8 / seconds / 1e9);
    return text;
}

int Run(const Options& options)
{
    const auto groups = TreeLayout(options.size);
    EnsureTree(options.data, groups, options.size);
    fs::remove_all(options.destination);
    fs::create_directories(options.destination);

    // These names have to match the folders in TreeLayout: a group added only there would be
    // generated but not sent.
    ChannelTest::TransferPlans plans =
        ChannelTest::PlanTransfer({(options.data / "large").string(), (options.data / "medium").string(),
                                   (options.data / "small").string(), (options.data / "tiny").string()},
                                  options.destination.string());
    // Counted from the plan, without directories, so that the plain run moves exactly the bytes of
    // the files. This must happen before the plans are moved into RunTransfer.
    std::int64_t bytes = 0;
    std::int64_t files = 0;
    for (const auto& entry : plans.sending.GetFiles()) {
        if (!entry.fileInformation.IsDirectory()) {
            bytes += entry.fileInformation.GetSize();
            ++files;
        }
    }
    std::cout << "Tree: " << Pal::Units::FormatBytes(bytes) << " in " << files << " files, "
              << plans.sending.GetSegmentCount() << " segments" << std::endl;

    // The channel run first, so that the peak resident memory is its own.
    const Usage before = ReadUsage();
    double channelSeconds = 0;
    std::uint32_t state = 0;
    {
        // The clock starts after the connection is made and stops before the ends are destroyed at
        // the close of this block. The two usage readings lie outside the block, so CPU time for
        // setting up and tearing down is counted while its elapsed time is not.
        ChannelPair ends(options);
        const auto start = Clock::now();
        if (!ChannelTest::RunTransfer(*ends.sender, *ends.receiver, std::move(plans), std::chrono::hours(24)))
            throw std::runtime_error("the transfer did not end");
        channelSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        state = ends.receiver->GetState();
        if (const auto record = ends.receiver->Record(); record && !record->GetFaultString().empty())
            std::cout << "Transfer failed: " << record->GetFaultString() << "\n";
    }
    // Must stay above the plain run, whose two 32 MiB buffers and CPU time would otherwise be
    // charged to the channel.
    const Usage after = ReadUsage();
    // Leaving here skips the clean-up at the end, so the copy of a failed transfer stays in the
    // destination even without --keep.
    if (state != ChannelTest::Channel::TransferState::Completed) {
        std::cerr << "The transfer ended in state " << state << "\n";
        return 1;
    }

    const double plainSeconds = options.udp ? PlainUdtSeconds(bytes) : PlainTcpSeconds(bytes);
    const char* const plain = options.udp ? "Plain UDP transport" : "Plain TCP";

    // User and system time of all threads together, so the percentage below can pass 100: 6 s of
    // CPU in a 4 s transfer is 150% of one core.
    const double cpu = (after.userSeconds - before.userSeconds) + (after.systemSeconds - before.systemSeconds);
    std::printf("Data channel (%s): %s in %.2f s: %s\n", options.udp ? "UDP transport" : "TCP",
                Pal::Units::FormatBytes(bytes).c_str(), channelSeconds, Rate(bytes, channelSeconds).c_str());
    std::printf("%s: %s in %.2f s: %s\n", plain, Pal::Units::FormatBytes(bytes).c_str(), plainSeconds,
                Rate(bytes, plainSeconds).c_str());
    // Both runs move the same number of bytes, so the ratio of the speeds is the inverse ratio of
    // the times: 2 s plain against 4 s for the channel gives 0.500, and above 1 the channel was
    // faster.
    std::printf("Ratio (channel / %s): %.3f\n", plain, plainSeconds / channelSeconds);
    std::printf("Channel CPU time: %.2f s user, %.2f s system (%.0f%% of one core over the transfer)\n",
                after.userSeconds - before.userSeconds, after.systemSeconds - before.systemSeconds,
                100.0 * cpu / channelSeconds);
    std::printf("Peak resident memory: %.1f MiB\n", after.peakResidentKiB / 1024.0);

    if (!options.keep)
        fs::remove_all(options.destination);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        Options options;
        if (!ParseOptions(argc, argv, options)) {
            PrintUsage();
            return 1;
        }
        // Declared before Run is called, so it outlives every socket that Run opens.
        Pal::InitializationScope platform;
        return Run(options);
    } catch (const std::exception& e) {
        std::cerr << "data_channel_bench: " << e.what() << "\n";
        return 1;
    }
}
