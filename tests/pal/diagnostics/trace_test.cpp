/*
 * Checks which trace levels pass the threshold, how a callback receives the lines that pass, and
 * how a console sink object prints them while it lives. The level and the callback are shared
 * state behind free functions, so the fixture sets the level before a test and afterwards removes
 * the callback and puts the level back. A vector filled by the callback, or captured standard
 * output, shows what came through.
 */
#include "pal/diagnostics/trace.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Diag = Pal::Diagnostics;

namespace {

class TraceTest : public ::testing::Test {
protected:
    void SetUp() override { Diag::SetTraceLevel(Diag::TraceLevel::Info); }
    void TearDown() override
    {
        Diag::SetTraceCallback(nullptr, nullptr);
        Diag::SetTraceLevel(Diag::TraceLevel::Info);
    }

    static void Collect(int level, void* context, const char* text)
    {
        // The context has to point to a vector that lives as long as the callback is installed.
        // Info has the value 3, so "kept" is stored as "3:kept".
        static_cast<std::vector<std::string>*>(context)->push_back(std::to_string(level) + ":" + text);
    }
};

TEST_F(TraceTest, LevelsUpToTheTraceLevelAreEnabled)
{
    struct Case {
        int traceLevel;
        int asked;
        bool enabled;
    };
    // A level is enabled when it is not 0 and not above the trace level: 0 is refused even at 4,
    // while -2 passes at -1.
    const Case cases[] = {
        {3, 3, true}, {3, 1, true}, {3, 4, false}, {3, 0, false}, {4, 0, false},
        {0, 1, false}, {-1, 1, false}, {-1, -2, true}, {4, 4, true},
    };
    for (const auto& c : cases) {
        Diag::SetTraceLevel(c.traceLevel);
        EXPECT_EQ(Diag::IsTraceEnabled(c.asked), c.enabled) << "level " << c.traceLevel << " asked " << c.asked;
    }
}

TEST_F(TraceTest, TraceReachesTheInstalledCallbackOnlyWhenEnabled)
{
    std::vector<std::string> lines;
    Diag::Trace(Diag::TraceLevel::Info, "dropped, no sink");
    Diag::SetTraceCallback(&TraceTest::Collect, &lines);
    Diag::Trace(Diag::TraceLevel::Info, "kept");
    Diag::Trace(Diag::TraceLevel::Detail, "too detailed");
    Diag::Trace(0, "never");
    Diag::SetTraceCallback(nullptr, nullptr);
    Diag::Trace(Diag::TraceLevel::Failure, "after removal");
    EXPECT_EQ(lines, std::vector<std::string>{"3:kept"});
}

TEST_F(TraceTest, ConsoleSinkPrintsTheBareLine)
{
    testing::internal::CaptureStdout();
    {
        Diag::ConsoleTraceSink sink(Pal::Diagnostics::TraceLevel::Info);
        Diag::Trace(Diag::TraceLevel::Info, "abc");
        Diag::Trace(Diag::TraceLevel::Detail, "hidden");
    }
    // The sink's scope has ended, so this line would show up in the capture if destruction did not
    // stop the printing.
    Diag::Trace(Diag::TraceLevel::Failure, "after the sink is gone");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "abc\n");
}

// A program writes its own whole lines on standard output while other
// threads trace: no line may land inside another.
TEST_F(TraceTest, ConsoleSinkLinesNeverMixWithOtherWholeLines)
{
    constexpr int Count = 2000;
    testing::internal::CaptureStdout();
    {
        Diag::ConsoleTraceSink sink(Pal::Diagnostics::TraceLevel::Info);
        std::thread tracer([] {
            for (int i = 0; i < Count; ++i)
                Diag::Trace(Diag::TraceLevel::Info, "trace line");
        });
        // Text and line feed go out in one insertion; as two, they would let a trace line in
        // between.
        for (int i = 0; i < Count; ++i)
            std::cout << std::string("result line\n") << std::flush;
        // The tracer has to finish while the sink still exists, or some of its 2000 lines would be
        // missing from the count.
        tracer.join();
    }
    std::istringstream output(testing::internal::GetCapturedStdout());
    int lines = 0;
    for (std::string line; std::getline(output, line); ++lines)
        ASSERT_TRUE(line == "trace line" || line == "result line") << line;
    EXPECT_EQ(lines, 2 * Count);
}

TEST_F(TraceTest, ConsoleSinkSetsTheLevelButLeavesItOnDestruction)
{
    {
        Diag::ConsoleTraceSink sink(Pal::Diagnostics::TraceLevel::Detail);
        EXPECT_TRUE(Diag::IsTraceEnabled(Diag::TraceLevel::Detail));
    }
    EXPECT_TRUE(Diag::IsTraceEnabled(Diag::TraceLevel::Detail));
}

TEST_F(TraceTest, DebuggerDelayDoesNothingInReleaseBuilds)
{
    if (Diag::IsDebugMode())
        GTEST_SKIP() << "debugging build";
    testing::internal::CaptureStdout();
    Diag::DebuggerDelay(5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Diag::RunDebugModeHook(), 0);
}

} // namespace
