// The tests' trace capture: what it collects while it lives, the capture
// before it coming back when a nested one ends, and a thread that traces
// while a capture ends, as a server's session thread does that a fixture
// joins only after the test body's capture has gone.

#include "support/trace_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace Diag = Pal::Diagnostics;
using TestSupport::TraceCapture;

namespace {

TEST(TraceCapture, CollectsAtItsLevelAndHandsBackToTheCaptureBeforeIt)
{
    {
        TraceCapture outer(Pal::Diagnostics::TraceLevel::Info);
        Diag::Trace(Diag::TraceLevel::Info, "outer");
        Diag::Trace(Diag::TraceLevel::Detail, "too detailed");
        {
            TraceCapture inner(Pal::Diagnostics::TraceLevel::Detail);
            Diag::Trace(Diag::TraceLevel::Detail, "inner");
        }
        EXPECT_FALSE(Diag::IsTraceEnabled(Diag::TraceLevel::Detail)) << "the outer capture's level is back";
        Diag::Trace(Diag::TraceLevel::Warning, "outer again");
        EXPECT_EQ(outer.Lines(), (std::vector<TraceCapture::Line>{{3, "outer"}, {2, "outer again"}}));
        EXPECT_TRUE(outer.Contains("2:outer again"));
        outer.Clear();
        EXPECT_TRUE(outer.Lines().empty());
    }
    EXPECT_TRUE(Diag::IsTraceEnabled(Diag::TraceLevel::Info));
    EXPECT_FALSE(Diag::IsTraceEnabled(Diag::TraceLevel::Detail));
}

// Each capture lives in storage that is zeroed once it has ended. A line
// that reached the ended capture would write into zeroes that read as an
// empty capture, and leave bytes that are not zero.
TEST(TraceCapture, AThreadThatTracesWhileTheCaptureEndsNeverReachesIt)
{
    alignas(TraceCapture) unsigned char storage[sizeof(TraceCapture)];
    std::memset(storage, 0, sizeof(storage));
    const auto untouched = [&] {
        return std::all_of(std::begin(storage), std::end(storage), [](unsigned char byte) { return byte == 0; });
    };

    std::atomic<bool> tracing{true};
    std::atomic<long> traced{0};
    std::vector<std::thread> tracers;
    for (int i = 0; i < 2; ++i) {
        tracers.emplace_back([&] {
            while (tracing) {
                Diag::Trace(Diag::TraceLevel::Info, "a late line from a thread the test body does not join");
                ++traced;
            }
        });
    }
    long captures = 0;
    bool reached = false;
    // A capture without the fault meets a late line within its first few.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!reached && std::chrono::steady_clock::now() < deadline) {
        auto* capture = new (storage) TraceCapture(Diag::TraceLevel::Info);
        while (capture->Lines().empty())
            std::this_thread::yield();
        capture->~TraceCapture();
        std::memset(storage, 0, sizeof(storage));
        for (int spin = 0; spin < 200 && !reached; ++spin) {
            std::this_thread::yield();
            reached = !untouched();
        }
        ++captures;
    }
    tracing = false;
    for (std::thread& tracer : tracers)
        tracer.join();
    EXPECT_FALSE(reached) << "a line reached a capture that had ended, after " << captures << " captures";
    EXPECT_GT(traced.load(), 0);
}

} // namespace
