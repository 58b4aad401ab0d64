#include "core/common/channel/tributary_bandwidth_limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Veltrane::Core::Common::Channel {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr std::int32_t Chunk = 32 * 1024 * 1024;

// A limiter on a clock that only the pauses and the connection move.
struct Limiter {
    Limiter()
        : limiter([this] { return now; },
                  [this](std::int64_t pause) {
                      pauses.push_back(pause);
                      now += milliseconds(pause);
                  })
    {
    }

    std::int64_t Milliseconds() const
    {
        return std::chrono::duration_cast<milliseconds>(now.time_since_epoch()).count();
    }

    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    std::vector<std::int64_t> pauses;
    TributaryBandwidthLimiter limiter;
};

// One call of a connection: the bytes it took of those offered and the
// microseconds it took.
struct Call {
    std::int32_t moved;
    std::int64_t took;
};
using SimulatedConnection = std::function<Call(std::int32_t offered, int index)>;

struct Move {
    std::int64_t start; // milliseconds
    std::int64_t bytes;
};

// Moves `total` bytes in chunks, as the tributary's send and receive loops
// do, and returns when each move started and what it moved.
std::vector<Move> MoveBytes(Limiter& t, std::int64_t limit, std::int64_t total, const SimulatedConnection& connection)
{
    std::vector<Move> moves;
    for (std::int64_t left = total; left > 0;) {
        std::int32_t remaining = static_cast<std::int32_t>(std::min<std::int64_t>(left, Chunk));
        left -= remaining;
        while (remaining != 0) {
            const std::int32_t offered = t.limiter.GetMoveSize(limit, remaining);
            if (offered == 0)
                continue;
            const std::int64_t start = t.Milliseconds();
            const Call call = connection(offered, static_cast<int>(moves.size()));
            t.now += microseconds(call.took);
            t.limiter.AfterMove(call.moved);
            moves.push_back({start, call.moved});
            remaining -= call.moved;
        }
    }
    return moves;
}

// The most bytes whose moves started within any two seconds, as a share of
// what the limit allows in two seconds.
double WorstTwoSeconds(const std::vector<Move>& moves, std::int64_t limit)
{
    std::int64_t worst = 0;
    for (std::size_t first = 0; first < moves.size(); ++first) {
        std::int64_t bytes = 0;
        for (std::size_t i = first; i < moves.size() && moves[i].start < moves[first].start + 2000; ++i)
            bytes += moves[i].bytes;
        worst = std::max(worst, bytes);
    }
    return static_cast<double>(worst) * 8 / (2.0 * static_cast<double>(limit));
}

TEST(TributaryBandwidthLimiter, HoldsTheLimitOverAnyTwoSecondsWhateverTheConnectionDoes)
{
    struct Case {
        std::string name;
        SimulatedConnection connection;
        double leastShare; // of the limit, over the whole run
    };
    const std::vector<Case> cases = {
        {"takes everything at once", [](std::int32_t offered, int) { return Call{offered, 0}; }, 0.98},
        {"one gigabyte a second", [](std::int32_t offered, int) { return Call{offered, offered / 1000}; }, 0.98},
        {"a few kilobytes a call, as reads return",
         [](std::int32_t offered, int) { return Call{std::min(offered, 12000), 0}; }, 0.98},
        {"stalls for 700 ms every 100 calls",
         [](std::int32_t offered, int index) { return Call{offered, index % 100 == 99 ? 700000 : 0}; }, 0.8},
    };
    const std::int64_t total = 72 * 1024 * 1024;
    for (const std::int64_t limit : {16000000, 100000000}) {
        for (const Case& c : cases) {
            Limiter t;
            const std::int64_t begin = t.Milliseconds();
            const std::vector<Move> moves = MoveBytes(t, limit, total, c.connection);
            const double seconds = static_cast<double>(t.Milliseconds() - begin) / 1000;
            const double share = static_cast<double>(total) * 8 / static_cast<double>(limit) / seconds;
            EXPECT_LE(WorstTwoSeconds(moves, limit), 1.1) << c.name << " at " << limit;
            EXPECT_LE(share, 1.02) << c.name << " at " << limit;
            EXPECT_GE(share, c.leastShare) << c.name << " at " << limit;
        }
    }
}

TEST(TributaryBandwidthLimiter, MovesWhatTheLimitAllowsIn25MillisecondsInWholeBlocks)
{
    const std::vector<std::pair<std::int64_t, std::int32_t>> cases = {
        {100000000, 315392}, // 312,500 rounded up to 77 blocks
        {16000000, 53248},
        {1000000, 4096},
        {1000, 4096}, // at least one block, so every limit makes progress
        {999, 4096},
        {1, 4096},
        {1000000000000000, 2147479552}, // at most what one call can take
    };
    for (const auto& [limit, bytes] : cases) {
        EXPECT_EQ(TributaryBandwidthLimiter::SliceBytes(limit), bytes) << limit;
        Limiter t;
        EXPECT_EQ(t.limiter.GetMoveSize(limit, Chunk), std::min(bytes, Chunk)) << limit;
        EXPECT_EQ(t.limiter.GetMoveSize(limit, 1000), 1000) << limit;
    }
}

TEST(TributaryBandwidthLimiter, WithoutALimitEverythingMovesAtOnce)
{
    Limiter t;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t.limiter.GetMoveSize(0, Chunk), Chunk);
        t.limiter.AfterMove(Chunk);
    }
    EXPECT_TRUE(t.pauses.empty());
}

TEST(TributaryBandwidthLimiter, ALongWaitIsCutIntoPausesOfAtMostTwoSeconds)
{
    // One block at 8000 bits/s takes 4096 ms.
    Limiter t;
    ASSERT_EQ(t.limiter.GetMoveSize(8000, Chunk), 4096);
    t.limiter.AfterMove(4096);
    EXPECT_EQ(t.limiter.GetMoveSize(8000, Chunk), 0);
    EXPECT_EQ(t.limiter.GetMoveSize(8000, Chunk), 0);
    EXPECT_EQ(t.limiter.GetMoveSize(8000, Chunk), 4096);
    EXPECT_EQ(t.pauses, (std::vector<std::int64_t>{2000, 2000, 96}));
}

TEST(TributaryBandwidthLimiter, AChangedLimitStartsAFreshSchedule)
{
    Limiter t;
    ASSERT_EQ(t.limiter.GetMoveSize(8000, Chunk), 4096);
    t.limiter.AfterMove(4096);
    // The old limit's wait does not hold back the new one.
    EXPECT_EQ(t.limiter.GetMoveSize(16000000, Chunk), 53248);
    // Nor does a stretch without a limit.
    t.limiter.AfterMove(53248);
    EXPECT_EQ(t.limiter.GetMoveSize(0, Chunk), Chunk);
    EXPECT_EQ(t.limiter.GetMoveSize(16000000, Chunk), 53248);
    EXPECT_TRUE(t.pauses.empty());
}

TEST(TributaryBandwidthLimiter, AMoveBehindTheScheduleMakesUpAtMost50Milliseconds)
{
    // At 16 Mbit/s a slice of 53248 bytes takes 26.6 ms.
    Limiter t;
    ASSERT_EQ(t.limiter.GetMoveSize(16000000, Chunk), 53248);
    t.now += std::chrono::seconds(5); // the connection took five seconds
    t.limiter.AfterMove(53248);
    // Then what 50 ms allow (100,000 bytes) goes at once, in whole slices;
    // the rest of the schedule is lost.
    std::int64_t atOnce = 0;
    while (t.pauses.empty()) {
        const std::int32_t offered = t.limiter.GetMoveSize(16000000, Chunk);
        if (t.pauses.empty()) {
            atOnce += offered;
            t.limiter.AfterMove(offered);
        }
    }
    EXPECT_EQ(atOnce, 106496);
    // A partial move costs only what it moved.
    Limiter p;
    ASSERT_EQ(p.limiter.GetMoveSize(16000000, Chunk), 53248);
    p.limiter.AfterMove(2000); // 1 ms of the limit
    p.now += milliseconds(1);
    EXPECT_EQ(p.limiter.GetMoveSize(16000000, Chunk), 53248);
    EXPECT_TRUE(p.pauses.empty());
}

} // namespace
} // namespace Veltrane::Core::Common::Channel
