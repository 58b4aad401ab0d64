// DornavellCopy and veltrane-server as processes: a file written, sent, cut
// off by SIGKILL of the client, rewritten in place (same size) at once and
// sent again by the same command arrives as the new file. A part file
// matches its source by size and modification time in whole seconds, so a
// rewrite within the second of the first write must not find the old bytes
// resumed.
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
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>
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

// Five segments: the receiving end shows its first 32 MiB while four more
// are still to come, so the kill lands in the middle.
constexpr std::int64_t RewriteFileBytes = 4 * 32 * MiB + 4099;
// What the rewrite changes: the head of the file, well inside what the
// first run left in the part file.
constexpr std::int64_t RewrittenBytes = 8 * MiB;
constexpr std::int64_t OneSegmentBytes = 32 * MiB;

// Linux stamps a file's times from the coarse real-time clock.
timespec FileClockNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

// Returns just after a second has begun, so that the write, the first run,
// the kill and the rewrite have as much of one second as there is.
void WaitForTheStartOfASecond()
{
    for (;;) {
        const timespec now = FileClockNow();
        if (now.tv_nsec < 20'000'000)
            return;
        std::this_thread::sleep_for(std::chrono::nanoseconds(1'000'000'000 - now.tv_nsec));
    }
}

std::int64_t ModifiedSecond(const fs::path& file)
{
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        throw std::system_error(errno, std::generic_category(), "stat " + file.string());
    return static_cast<std::int64_t>(status.st_mtim.tv_sec);
}

// The head of the file written again in place: its size stays.
void RewriteHead(const fs::path& file)
{
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw std::system_error(errno, std::generic_category(), "open " + file.string());
    const std::string bytes(static_cast<std::size_t>(RewrittenBytes), 'n');
    const ssize_t written = ::pwrite(descriptor, bytes.data(), bytes.size(), 0);
    ::close(descriptor);
    if (written != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("cannot rewrite " + file.string());
}

std::int64_t SizeOrZero(const fs::path& file)
{
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

enum class RewriteDirection { Upload, Download };

struct RewriteCase {
    const char* name;
    RewriteDirection direction;
};

const RewriteCase RewriteCases[] = {
    {"Upload", RewriteDirection::Upload},
    {"Download", RewriteDirection::Download},
};

class RewriteWithinTheSecond : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        TestSupport::EnterPrivateNetwork();
        server_ = std::make_unique<ServerProcess>(root_ / "server");
        passwordFile_ = FaultTest::WriteAdminPasswordFile(root_);
        // The file is written where it is sent from: a download's in the
        // share.
        const fs::path sending = Upload() ? fs::path(root_ / "local") : fs::path(server_->Storage()) / "outgoing";
        const fs::path receiving = Upload() ? fs::path(server_->Storage()) / "incoming" : fs::path(root_ / "downloads");
        fs::create_directories(sending);
        fs::create_directories(receiving);
        source_ = sending / "big.bin";
        received_ = receiving / "big.bin";
    }

    bool Upload() const { return RewriteCases[GetParam()].direction == RewriteDirection::Upload; }

    std::vector<std::string> Arguments() const
    {
        return FaultTest::AdminCommand(passwordFile_, {"--tcp"}, Upload(),
                                       Upload() ? source_.string() : received_.parent_path().string(),
                                       Upload() ? "incoming" : "outgoing/big.bin");
    }

    TestSupport::TempDir root_;
    std::unique_ptr<ServerProcess> server_;
    std::string passwordFile_;
    fs::path source_;
    fs::path received_;
};

TEST_P(RewriteWithinTheSecond, TheCommandRunAgainBringsTheNewFile)
{
    const fs::path part = Veltrane::Core::Types::IO::PartFile::AddSuffix(received_.string());
    WaitForTheStartOfASecond();
    ChannelTest::WritePatternFile(source_, RewriteFileBytes, 1);
    const std::int64_t writtenSecond = ModifiedSecond(source_);

    ChildProcess first(DORNAVELL_COPY_PATH, Arguments(), root_.Path());
    // Cut off once the receiving end holds a whole segment of it.
    const auto deadline = std::chrono::steady_clock::now() + TransferClientTest::Patience;
    while (SizeOrZero(part) < OneSegmentBytes && !first.HasEnded() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    first.Signal(SIGKILL);
    const std::int64_t heldBytes = SizeOrZero(part);
    RewriteHead(source_);
    const std::int64_t rewrittenSecond = ModifiedSecond(source_);
    const ProcessEnd cut = first.Wait(5s);
    ASSERT_GE(heldBytes, OneSegmentBytes) << "no segment arrived before the kill; " << Describe(cut);
    ASSERT_FALSE(cut.exited) << "the first run had ended before the kill; " << Describe(cut);
    SCOPED_TRACE("written in second " + std::to_string(writtenSecond) + ", rewritten in second " +
                 std::to_string(rewrittenSecond) + ", " + std::to_string(heldBytes) + " bytes in the part file");

    const ProcessEnd again = TransferClientTest::RunDornavellCopy(Arguments(), root_.Path());
    ASSERT_TRUE(again.exited && again.exitCode == 0) << Describe(again);
    EXPECT_FALSE(fs::exists(part));
    EXPECT_EQ(SizeOrZero(received_), RewriteFileBytes);
    EXPECT_TRUE(ChannelTest::SameContents(source_, received_)) << "the old bytes were resumed under the new";
}

INSTANTIATE_TEST_SUITE_P(Kills, RewriteWithinTheSecond,
                         testing::Range(0, static_cast<int>(std::size(RewriteCases))),
                         [](const auto& info) { return std::string(RewriteCases[info.param].name); });

} // namespace
