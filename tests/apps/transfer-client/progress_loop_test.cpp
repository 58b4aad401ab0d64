// The transfer command's progress loop against a scripted transfer in
// virtual time: the lines it prints, line for line, one status line each
// whole second, and how soon after the transfer's end it returns.
#include "apps/transfer-client/transfer_command.h"
#include "core/client/control_channel_offline_exception.h"
#include "dornavell_copy_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Veltrane::Applications::DornavellCopy;
using Veltrane::Core::Common::Channel::OverallStatus;
using Veltrane::Core::Common::Channel::TransferStatusRecord;
namespace TransferState = Veltrane::Core::Common::Channel::TransferState;
using Clock = ProgressSource::Clock;
using Milliseconds = std::chrono::milliseconds;
using TransferClientTest::Lines;

// What the status read answers at a time of the transfer: a record, an
// answer without one, or a lost control channel.
struct Answer {
    enum Kind { Record, NoRecord, Lost } kind = NoRecord;
    TransferStatusRecord record;
};

Answer With(std::uint32_t state, std::int64_t elapsed, std::int64_t done, std::int64_t total, double speed)
{
    Answer answer;
    answer.kind = Answer::Record;
    answer.record.transferState = state;
    answer.record.elapsedTime = elapsed;
    answer.record.bytesTransferred = done;
    answer.record.totalBytes = total;
    answer.record.receiveBandwidth = Veltrane::Core::Types::Network::BandwidthBytesPerSecond(speed);
    return answer;
}

Answer Lost()
{
    Answer answer;
    answer.kind = Answer::Lost;
    return answer;
}

// Virtual time from 0: waits move it on at once; reads take none of it. A
// lost read leaves the channel lost until a read succeeds, as a failed
// login again does.
class ScriptedTransfer : public ProgressSource {
public:
    // The answer at each millisecond, when this end's data channel ends
    // (never when negative), from when the session is no longer current,
    // and the state this end ends in.
    ScriptedTransfer(std::function<Answer(std::int64_t)> answers, std::int64_t localEnd,
                     std::int64_t sessionGoneAt = -1, std::uint32_t localEndState = TransferState::Completed)
        : answers_(std::move(answers)), localEnd_(localEnd), sessionGoneAt_(sessionGoneAt),
          localEndState_(localEndState)
    {
    }

    boost::optional<OverallStatus> GetOverallStatus() override
    {
        const std::int64_t now = Elapsed();
        reads.push_back(now);
        if (lost_)
            reconnections.push_back(now);
        const Answer answer = answers_(now);
        lost_ = answer.kind == Answer::Lost;
        if (lost_)
            throw Veltrane::Core::Client::ControlChannelOfflineException("Lost during the status read.");
        std::unique_ptr<TransferStatusRecord> record;
        if (answer.kind == Answer::Record)
            record = std::make_unique<TransferStatusRecord>(answer.record);
        return OverallStatus({}, {}, "alice", {}, "", "", {}, boost::none, std::move(record), {});
    }
    bool IsTransferSessionCurrent() override { return sessionGoneAt_ < 0 || Elapsed() < sessionGoneAt_; }
    bool IsControlChannelLost() override { return lost_; }
    boost::optional<std::uint32_t> GetLocalEndState() override
    {
        if (localEnd_ < 0 || Elapsed() < localEnd_)
            return boost::none;
        return localEndState_;
    }
    bool WaitForLocalEnd(Clock::time_point until) override
    {
        const Clock::time_point end = Origin + Milliseconds(localEnd_);
        if (localEnd_ >= 0 && end <= until) {
            now_ = std::max(now_, end);
            return true;
        }
        now_ = std::max(now_, until);
        return false;
    }
    void SleepUntil(Clock::time_point until) override { now_ = std::max(now_, until); }
    Clock::time_point Now() override { return now_; }

    std::int64_t Elapsed() const { return std::chrono::duration_cast<Milliseconds>(now_ - Origin).count(); }

    std::vector<std::int64_t> reads;
    // The reads that logged in again first.
    std::vector<std::int64_t> reconnections;

private:
    static inline const Clock::time_point Origin{};
    const std::function<Answer(std::int64_t)> answers_;
    const std::int64_t localEnd_;
    const std::int64_t sessionGoneAt_;
    const std::uint32_t localEndState_;
    bool lost_ = false;
    Clock::time_point now_ = Origin;
};

constexpr std::int64_t Total = 10000000;

// Preparing for 100 ms, then running at 4,000,000 bytes a second until
// `completedAt`, where it ends in `finalState` (elapsed time frozen).
std::function<Answer(std::int64_t)> RunningUntil(std::int64_t completedAt,
                                                 std::uint32_t finalState = TransferState::Completed)
{
    return [=](std::int64_t t) {
        if (t < 100)
            return With(TransferState::Preparing, 0, 0, Total, 0);
        if (t < completedAt)
            return With(TransferState::Running, t - 100, Total * (t - 100) / (completedAt - 100), Total, 4000000);
        return With(finalState, completedAt - 100, finalState == TransferState::Completed ? Total : Total / 2, Total,
                    4000000);
    };
}

struct ProgressLoopCase {
    const char* name;
    std::function<Answer(std::int64_t)> answers;
    std::int64_t localEnd;
    std::int64_t sessionGoneAt;
    std::vector<std::string> lines;
    bool completed;
    // The loop returns within [endsFrom, endsBy] ms.
    std::int64_t endsFrom;
    std::int64_t endsBy;
};

TEST(ProgressLoop, PrintsEachWholeSecondsLineAndEndsSoonAfterTheTransfer)
{
    const std::string speed4 = "average speed:    3.8 MB/second";
    const std::vector<ProgressLoopCase> cases = {
        {"done within its first second",
         [](std::int64_t t) {
             return t < 30 ? With(TransferState::Preparing, 0, 0, 1024, 0)
                           : With(TransferState::Completed, 20, 1024, 1024, 51200);
         },
         28, -1, {"100% complete"}, true, 30, 100},
        {"two and a half seconds, this end done with the other",
         RunningUntil(2600), 2600, -1,
         {" 76% complete, " + speed4, "100% complete, Transfer completed in 2 seconds, average speed:    4.8 MB/second"},
         true, 2600, 2700},
        {"this end done first, the other finalizing for two seconds",
         [](std::int64_t t) {
             if (t < 1500)
                 return With(TransferState::Running, t, Total * t / 1500, Total, 4000000);
             if (t < 3300)
                 return With(TransferState::Finalizing, 1500, Total, Total, 4000000);
             return With(TransferState::Completed, 1500, Total, Total, 4000000);
         },
         1500, -1,
         {" 66% complete, " + speed4, "Finalizing transfer...", "Finalizing transfer...",
          "100% complete, Transfer completed in 1 seconds, average speed:    9.5 MB/second"},
         true, 3300, 3400},
        {"preparing over a whole second",
         [](std::int64_t t) {
             if (t < 1800)
                 return With(TransferState::Preparing, 0, 0, Total, 0);
             if (t < 3000)
                 return With(TransferState::Running, t - 1800, Total * (t - 1800) / 1200, Total, 4000000);
             return With(TransferState::Completed, 1200, Total, Total, 4000000);
         },
         3000, -1,
         {"Preparing transfer...", "100% complete, Transfer completed in 1 seconds, average speed:    9.5 MB/second"},
         true, 3000, 3100},
        {"aborted at this end, then at the other",
         RunningUntil(2300, TransferState::Aborted), 2280, -1,
         {" 86% complete, " + speed4, "Transfer aborted or canceled..."}, false, 2300, 2400},
        {"answers without a record, and no end seen here",
         [](std::int64_t t) {
             Answer none;
             return t < 2100 ? none : With(TransferState::Completed, 50, 1024, 1024, 0);
         },
         -1, -1, {"100% complete"}, true, 3000, 3000},
        {"a session that no longer knows the transfer",
         RunningUntil(9000), -1, 2500, {" 21% complete, " + speed4, "Transfer aborted or canceled..."}, false, 3000,
         3000},
        {"a lost channel between two whole seconds is read again at the next",
         [](std::int64_t t) {
             return t < 1000 ? Lost() : With(TransferState::Completed, 400, 1024, 1024, 0);
         },
         500, -1, {"100% complete"}, true, 1000, 1000},
        {"one lost read at a whole second, then the next",
         [](std::int64_t t) {
             if (t < 1500)
                 return Lost();
             return With(TransferState::Completed, 1300, Total, Total, 0);
         },
         -1, -1, {"100% complete, Transfer completed in 1 seconds, average speed:    9.5 MB/second"}, true, 2000,
         2000},
    };
    for (const ProgressLoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTransfer transfer(c.answers, c.localEnd, c.sessionGoneAt);
        std::ostringstream output;
        EXPECT_EQ(ReportTransferProgress(transfer, output), c.completed);
        EXPECT_EQ(Lines(output.str()), c.lines);
        EXPECT_GE(transfer.Elapsed(), c.endsFrom);
        EXPECT_LE(transfer.Elapsed(), c.endsBy);
        // About once a second until this end is done, then at most one
        // every 32 ms besides.
        const std::int64_t localEnd = c.localEnd < 0 ? transfer.Elapsed() : c.localEnd;
        const auto before = std::count_if(transfer.reads.begin(), transfer.reads.end(),
                                          [&](std::int64_t t) { return t < localEnd; });
        EXPECT_LE(before, localEnd / 1000 + 1);
        EXPECT_LE(static_cast<std::int64_t>(transfer.reads.size()) - before,
                  (transfer.Elapsed() - localEnd) / 32 + transfer.Elapsed() / 1000 + 5);
    }
}

// An other end that takes long after this one is done is read about once a
// second again after a while.
TEST(ProgressLoop, AnOtherEndThatTakesLongIsReadLessOften)
{
    ScriptedTransfer transfer(
        [](std::int64_t t) {
            if (t < 500)
                return With(TransferState::Running, t, Total * t / 500, Total, 4000000);
            if (t < 12500)
                return With(TransferState::Finalizing, 500, Total, Total, 4000000);
            return With(TransferState::Completed, 500, Total, Total, 4000000);
        },
        500);
    std::ostringstream output;
    EXPECT_TRUE(ReportTransferProgress(transfer, output));
    std::vector<std::string> lines(12, "Finalizing transfer...");
    lines.push_back("100% complete");
    EXPECT_EQ(Lines(output.str()), lines);
    EXPECT_LE(transfer.Elapsed(), 13000);
    EXPECT_LE(std::count_if(transfer.reads.begin(), transfer.reads.end(), [](std::int64_t t) { return t >= 4500; }),
              14);
}

// The server dies: every read from 1200 ms on is lost, and this end's data
// channel ends aborted, at once or after the first lost read. The reads
// between the whole seconds never log in again; two failed logins once
// this end has aborted end the command with the abort line.
TEST(ProgressLoop, AServerThatIsGoneIsTriedOnceASecondUntilThisEndHasAborted)
{
    struct Case {
        const char* name;
        std::int64_t localEnd;
        std::vector<std::int64_t> reads;
        std::vector<std::int64_t> reconnections;
    };
    const Case cases[] = {
        {"this end aborts at once", 1300, {1000, 1300, 2000, 3000}, {2000, 3000}},
        {"this end aborts after the first lost read", 2500, {1000, 2000, 3000, 4000}, {3000, 4000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTransfer transfer(
            [](std::int64_t t) {
                return t < 1200 ? With(TransferState::Running, t, Total * t / 9000, Total, 4000000) : Lost();
            },
            c.localEnd, -1, TransferState::Aborted);
        std::ostringstream output;
        EXPECT_FALSE(ReportTransferProgress(transfer, output));
        EXPECT_EQ(Lines(output.str()),
                  (std::vector<std::string>{" 11% complete, average speed:    3.8 MB/second",
                                            "Transfer aborted or canceled..."}));
        EXPECT_EQ(transfer.reads, c.reads);
        EXPECT_EQ(transfer.reconnections, c.reconnections);
    }
}

// Unless this end has aborted: it completed, or it still runs.
TEST(ProgressLoop, TwoLostReadsAtWholeSecondsInARowEndTheCommand)
{
    struct Case {
        std::int64_t localEnd;
        std::vector<std::int64_t> reconnections;
    };
    for (const Case& c : {Case{300, {1000, 2000}}, Case{-1, {2000}}}) {
        SCOPED_TRACE(c.localEnd);
        ScriptedTransfer transfer([](std::int64_t) { return Lost(); }, c.localEnd);
        std::ostringstream output;
        EXPECT_THROW(ReportTransferProgress(transfer, output), Veltrane::Core::Client::ControlChannelOfflineException);
        EXPECT_EQ(output.str(), "");
        EXPECT_EQ(transfer.Elapsed(), 2000);
        EXPECT_EQ(transfer.reconnections, c.reconnections);
    }
}

} // namespace
