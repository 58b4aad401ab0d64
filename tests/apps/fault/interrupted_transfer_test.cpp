// DornavellCopy and veltrane-server as processes, one of them killed with
// SIGKILL in the middle of a transfer: the same command run again brings the
// whole tree, byte for byte with its permissions and modification times, and
// leaves no part file behind.
#include "admin_command.h"
#include "apps/transfer-client/dornavell_copy_run.h"
#include "core/common/channel/transfer_tree.h"
#include "core/types/io/part_file.h"
#include "support/private_network.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ChannelTest::MiB;
using TestSupport::ChildProcess;
using TestSupport::Describe;
using TestSupport::ProcessEnd;
using TestSupport::ServerProcess;

// The kill points come from this seed; a failure names the seed and the
// point, so that it can be replayed.
constexpr unsigned KillSeed = 18;
// The receiving end writes whole 32 MiB segments, so a part file first shows
// when the first segment has crossed. The limit paces that first segment
// (about two seconds at 16 MB/s); every later segment started within five
// seconds crosses at once and is followed by a pause of up to two seconds.
// With three segments that pause, after the second, keeps the transfer
// going for well over a second after the first part file shows.
const char* const RateLimit = "128M";
constexpr std::int64_t SegmentBytes = 32 * MiB;
// How long after the first part file the kill may come: well inside that
// pause, or inside the slower crossing of a machine that cannot keep up
// with the limit.
constexpr int LatestKillMs = 1000;

// Three segments: a file over two of them, a sub-folder, a file of its own
// permissions and small files, the largest first.
void MakeTree(const fs::path& tree)
{
    std::uint64_t seed = 7;
    ChannelTest::WritePatternFile(tree / "large.bin", 2 * SegmentBytes + MiB + 4099, seed++);
    ChannelTest::WritePatternFile(tree / "nested" / "medium.bin", MiB / 2 + 4099, seed++);
    ChannelTest::WritePatternFile(tree / "nested" / "private.bin", 3000, seed++);
    fs::permissions(tree / "nested" / "private.bin", fs::perms::owner_read | fs::perms::owner_write);
    for (int i = 0; i < 8; ++i)
        ChannelTest::WritePatternFile(tree / "small" / ("file " + std::to_string(i) + ".bin"), 16 * 1024 + i,
                                      seed++);
    // Times of their own, years past and between two whole seconds: a file
    // that keeps the time of its arrival, or a time rounded up, shows.
    std::int64_t seconds = 1000000000;
    for (const auto& item : fs::recursive_directory_iterator(tree)) {
        if (!item.is_regular_file())
            continue;
        const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 700000000}};
        ASSERT_EQ(0, ::utimensat(AT_FDCWD, item.path().c_str(), times, 0)) << item.path();
        seconds += 86400 + 1;
    }
}

// Polled while the transfer writes: entries may vanish under the walk.
std::int64_t PartFileBytes(const fs::path& folder, bool* found)
{
    *found = false;
    std::int64_t bytes = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!Veltrane::Core::Types::IO::PartFile::HasSuffix(it->path().string()))
            continue;
        *found = true;
        std::error_code sizeError;
        const auto size = fs::file_size(it->path(), sizeError);
        if (!sizeError)
            bytes += static_cast<std::int64_t>(size);
    }
    return bytes;
}

// The bytes of every file below the folder.
std::int64_t TreeBytes(const fs::path& folder)
{
    std::int64_t bytes = 0;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        if (item.is_regular_file())
            bytes += static_cast<std::int64_t>(item.file_size());
    return bytes;
}

bool HasPartFile(const fs::path& folder)
{
    bool found = false;
    PartFileBytes(folder, &found);
    return found;
}

enum class Victim { Client, Server };
enum class Direction { Upload, Download };

struct InterruptedTransferCase {
    const char* name;
    Victim victim;
    Direction direction;
    const char* channel;
};

// One kill each, case i at the i-th draw of the seed.
const InterruptedTransferCase Cases[] = {
    {"ClientDuringUploadTcp", Victim::Client, Direction::Upload, "--tcp"},
    {"ClientDuringUploadUdp", Victim::Client, Direction::Upload, "--udp"},
    {"ClientDuringDownloadTcp", Victim::Client, Direction::Download, "--tcp"},
    {"ClientDuringDownloadUdp", Victim::Client, Direction::Download, "--udp"},
    {"ServerDuringUploadTcp", Victim::Server, Direction::Upload, "--tcp"},
    {"ServerDuringUploadUdp", Victim::Server, Direction::Upload, "--udp"},
};

int KillDelayMs(int draw)
{
    std::mt19937 random(KillSeed);
    std::uniform_int_distribution<int> delayMs(0, LatestKillMs);
    int delay = 0;
    for (int i = 0; i <= draw; ++i)
        delay = delayMs(random);
    return delay;
}

class InterruptedTransfer : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        TestSupport::EnterPrivateNetwork();
        server_ = std::make_unique<ServerProcess>(root_ / "server");
        fs::create_directories(local_);
        passwordFile_ = FaultTest::WriteAdminPasswordFile(root_);
        // The tree is made where it is sent from: a download's in the share.
        source_ = Upload() ? local_ / "tree" : fs::path(server_->Storage()) / "outgoing" / "tree";
        MakeTree(source_);
    }

    const InterruptedTransferCase& Which() const { return Cases[GetParam()]; }
    bool Upload() const { return Which().direction == Direction::Upload; }

    std::vector<std::string> Arguments() const
    {
        return FaultTest::AdminCommand(passwordFile_, {Which().channel, "--bwlimit", RateLimit, "-r"}, Upload(),
                                       Upload() ? source_.string() : Receiving().string(),
                                       Upload() ? "incoming" : "outgoing/tree");
    }

    // Where the tree arrives (as its folder "tree").
    fs::path Receiving() const
    {
        return Upload() ? fs::path(server_->Storage()) / "incoming" : fs::path(root_ / "downloads");
    }

    TestSupport::TempDir root_;
    std::unique_ptr<ServerProcess> server_;
    const fs::path local_ = root_ / "local";
    fs::path source_;
    std::string passwordFile_;
};

TEST_P(InterruptedTransfer, TheCommandRunAgainBringsTheWholeTree)
{
    const int delayMs = KillDelayMs(GetParam());
    std::string point = "seed " + std::to_string(KillSeed) + ", draw " + std::to_string(GetParam()) + ": " +
                        std::to_string(delayMs) + " ms after the first part file";
    SCOPED_TRACE(point);
    const fs::path receiving = Receiving();
    fs::create_directories(receiving);

    ChildProcess first(DORNAVELL_COPY_PATH, Arguments());
    // Mid-transfer: the receiving end has begun to write.
    const auto deadline = std::chrono::steady_clock::now() + TransferClientTest::Patience;
    while (!HasPartFile(receiving) && !first.HasEnded() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(HasPartFile(receiving)) << "no part file before the client ended; "
                                        << Describe(first.Wait(TransferClientTest::Patience));
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));

    bool cut = false;
    if (Which().victim == Victim::Client) {
        first.Signal(SIGKILL);
        first.Wait(5s);
        point += ", " + std::to_string(PartFileBytes(receiving, &cut)) + " bytes in part files";
    } else {
        server_->Process().Signal(SIGKILL);
        server_->Stop();
        point += ", " + std::to_string(PartFileBytes(receiving, &cut)) + " bytes in part files";
        server_->Start();
        // The client finds its transfer gone and ends by itself.
        const ProcessEnd end = first.Wait(TransferClientTest::Patience);
        EXPECT_TRUE(end.exited) << point << "\n" << Describe(end);
    }
    ASSERT_TRUE(cut) << point << ": the transfer had ended before the kill";

    const ProcessEnd again = TransferClientTest::RunDornavellCopy(Arguments(), local_.string());
    ASSERT_TRUE(again.exited && again.exitCode == 0) << point << "\n" << Describe(again);
    // The part files were resumed: what they held did not cross again.
    const std::string report = server_->TransferReportLog();
    const std::size_t bytesAt = report.rfind("\tbytes=");
    ASSERT_NE(bytesAt, std::string::npos) << report;
    EXPECT_LT(std::stoll(report.substr(bytesAt + 7)), TreeBytes(source_)) << point;
    EXPECT_EQ(ChannelTest::PartFilesBelow(receiving), std::vector<std::string>{}) << point;
    EXPECT_EQ(ChannelTest::PartFilesBelow(source_), std::vector<std::string>{}) << point;
    ChannelTest::ExpectSameTree(source_, receiving / "tree");
}

INSTANTIATE_TEST_SUITE_P(Kills, InterruptedTransfer, testing::Range(0, static_cast<int>(std::size(Cases))),
                         [](const auto& info) { return std::string(Cases[info.param].name); });

} // namespace
