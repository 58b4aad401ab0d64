// DornavellCopy and veltrane-server as processes, one of them killed with
// SIGKILL at a random point of a transfer: the same command run again brings
// the whole tree, byte for byte, and leaves no part file behind.
#include "core/common/channel/transfer_tree.h"
#include "core/types/io/part_file.h"
#include "support/child_process.h"
#include "support/private_network.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ChannelTest::MiB;
using TestSupport::ChildProcess;
using TestSupport::ProcessEnd;
using TestSupport::ServerProcess;

// The kill points come from this seed; a failure names the seed and the
// point, so that it can be replayed.
constexpr unsigned KillSeed = 18;
// Two kills for each fault and channel: enough to land in different phases
// of the transfer, few enough for the whole suite to stay short.
constexpr int KillsPerCase = 2;
// 8 Mbit/s: the tree below takes about two seconds, long enough to be cut
// anywhere, short enough to move again at once.
const char* const RateLimit = "8M";
// How long a kill waits after the first part file appeared.
constexpr int LatestKillMs = 1500;
constexpr auto ClientPatience = 60s;
const char* const ClientProgram = DORNAVELL_COPY_PATH;

// A file of 1 MiB, one across a page boundary in a sub-folder, and small
// files: about 2 MiB.
fs::path MakeTree(const fs::path& root)
{
    const fs::path tree = root / "tree";
    std::uint64_t seed = 7;
    ChannelTest::WritePatternFile(tree / "large.bin", MiB, seed++);
    ChannelTest::WritePatternFile(tree / "nested" / "medium.bin", MiB / 2 + 4099, seed++);
    for (int i = 0; i < 40; ++i)
        ChannelTest::WritePatternFile(tree / "small" / ("file " + std::to_string(i) + ".bin"), 16 * 1024 + i,
                                      seed++);
    return tree;
}

// Polled while the transfer writes: entries may vanish under the walk.
bool HasPartFile(const fs::path& folder)
{
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (Veltrane::Core::Types::IO::PartFile::HasSuffix(it->path().string()))
            return true;
    return false;
}

// The same folders and files with the same bytes. Modification times are
// left out: a file finished just before the kill may keep the time of its
// arrival.
void ExpectSameBytes(const fs::path& original, const fs::path& copy)
{
    const auto expected = ChannelTest::ListTree(original);
    const auto actual = ChannelTest::ListTree(copy);
    ASSERT_EQ(expected.size(), actual.size());
    for (const auto& [path, entry] : expected) {
        const auto found = actual.find(path);
        ASSERT_NE(found, actual.end()) << path;
        EXPECT_EQ(found->second.directory, entry.directory) << path;
        if (!entry.directory) {
            EXPECT_TRUE(ChannelTest::SameContents(original / path, copy / path)) << path;
        }
    }
}

std::string Describe(const ProcessEnd& end)
{
    std::ostringstream text;
    text << (end.exited ? "exit code " + std::to_string(end.exitCode) : std::string("no exit")) << "\nout:\n"
         << end.output << "\nerr:\n"
         << end.errors;
    return text.str();
}

enum class Victim { Client, Server };
enum class Direction { Upload, Download };

struct Case {
    const char* name;
    Victim victim;
    Direction direction;
    const char* channel;
};

void PrintTo(const Case& which, std::ostream* out)
{
    *out << which.name;
}

class InterruptedTransfer : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        TestSupport::EnterPrivateNetwork();
        server_ = std::make_unique<ServerProcess>(root_ / "server");
        fs::create_directories(local_);
        tree_ = MakeTree(root_ / "source");
        passwordFile_ = root_ / "password";
        std::ofstream(passwordFile_) << ServerProcess::AdminPassword << "\n";
        fs::permissions(passwordFile_, fs::perms::owner_read | fs::perms::owner_write);
        // The download's source lies in the share.
        const fs::path outgoing = fs::path(server_->Storage()) / "outgoing";
        fs::create_directories(outgoing);
        fs::copy(tree_, outgoing / "tree", fs::copy_options::recursive);
    }

    std::vector<std::string> Arguments(Direction direction) const
    {
        std::vector<std::string> arguments{"--nobanner", "--passwordFile", passwordFile_.string(),
                                           GetParam().channel, "--bwlimit", RateLimit, "-r"};
        const std::string remote = std::string(ServerProcess::AdminName) + "@127.0.0.1:/Files/";
        if (direction == Direction::Upload) {
            arguments.push_back(tree_.string());
            arguments.push_back(remote + "incoming");
        } else {
            arguments.push_back(remote + "outgoing/tree");
            arguments.push_back(local_.string());
        }
        return arguments;
    }

    // Where the tree arrives.
    fs::path Receiving(Direction direction) const
    {
        return direction == Direction::Upload ? fs::path(server_->Storage()) / "incoming" : local_;
    }

    ChildProcess StartClient(Direction direction) const
    {
        return ChildProcess(ClientProgram, Arguments(direction));
    }

    TestSupport::TempDir root_;
    std::unique_ptr<ServerProcess> server_;
    fs::path local_ = root_ / "local";
    fs::path tree_;
    fs::path passwordFile_;
};

TEST_P(InterruptedTransfer, TheCommandRunAgainBringsTheWholeTree)
{
    const Case& which = GetParam();
    std::mt19937 random(KillSeed);
    std::uniform_int_distribution<int> killAfterMs(0, LatestKillMs);
    for (int kill = 0; kill < KillsPerCase; ++kill) {
        const int delayMs = killAfterMs(random);
        SCOPED_TRACE("seed " + std::to_string(KillSeed) + ", kill " + std::to_string(kill + 1) + ": " +
                     std::to_string(delayMs) + " ms after the first part file");
        const fs::path receiving = Receiving(which.direction);
        fs::remove_all(receiving);
        if (which.direction == Direction::Download)
            fs::create_directories(receiving);

        ChildProcess first = StartClient(which.direction);
        // Mid-transfer: the receiving end has begun to write.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!HasPartFile(receiving) && !first.HasEnded() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        if (!HasPartFile(receiving)) {
            // On a slow machine the whole transfer can slip between two
            // looks: nothing was cut, but the tree must still be whole.
            const ProcessEnd end = first.Wait(ClientPatience);
            ASSERT_TRUE(end.exited && end.exitCode == 0) << "the transfer never began; " << Describe(end);
            ExpectSameBytes(tree_, receiving / "tree");
            std::cout << "kill " << kill + 1 << ": the transfer ended before a part file was seen\n";
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));

        if (which.victim == Victim::Client) {
            first.Signal(SIGKILL);
            first.Wait(5s);
        } else {
            server_->Process().Signal(SIGKILL);
            server_->Stop();
            server_->Start();
            // The client finds its transfer gone and ends by itself.
            const ProcessEnd end = first.Wait(ClientPatience);
            EXPECT_TRUE(end.exited) << Describe(end);
        }

        const ProcessEnd again = TestSupport::RunProgram(ClientProgram,
                                                         Arguments(which.direction), ClientPatience);
        ASSERT_TRUE(again.exited && again.exitCode == 0) << Describe(again);
        EXPECT_EQ(ChannelTest::PartFilesBelow(receiving), std::vector<std::string>{});
        ExpectSameBytes(tree_, receiving / "tree");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kills, InterruptedTransfer,
    testing::Values(Case{"ClientDuringUploadTcp", Victim::Client, Direction::Upload, "--tcp"},
                    Case{"ClientDuringUploadUdp", Victim::Client, Direction::Upload, "--udp"},
                    Case{"ClientDuringDownloadTcp", Victim::Client, Direction::Download, "--tcp"},
                    Case{"ClientDuringDownloadUdp", Victim::Client, Direction::Download, "--udp"},
                    Case{"ServerDuringUploadTcp", Victim::Server, Direction::Upload, "--tcp"},
                    Case{"ServerDuringUploadUdp", Victim::Server, Direction::Upload, "--udp"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
