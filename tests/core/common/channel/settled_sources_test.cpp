/*
 * Checks how long a reader has to wait so that no source file can still change within the second
 * of its modification time. Each case describes a few work units relative to a fixed present,
 * builds them and compares the second returned, or the absence of one. The answer is the second
 * after the latest modification that counts; units that read nothing and times too far ahead do
 * not count.
 */
#include "core/common/channel/settled_sources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Veltrane::Core::Common::Channel::LongestSecondsAheadAwaited;
using Veltrane::Core::Common::Channel::SecondBeforeReading;
using Veltrane::Core::Common::Filer::FilerWorkUnit;
using Veltrane::Core::Common::Filer::FilerWorkUnitList;
using Veltrane::Core::Types::IO::AbsoluteFileInformation;

// A fixed present keeps the cases independent of the clock.
constexpr std::int64_t NowSecond = 1'800'000'000;

// A unit reading `length` bytes of a file last modified `secondsAfterNow`
// (and the microseconds) after the start of NowSecond.
struct SourceUnit {
    std::int64_t secondsAfterNow;
    std::int64_t microseconds;
    std::int64_t length;
    bool directory;
};

FilerWorkUnit UnitOf(const SourceUnit& source, std::int32_t index)
{
    // The parts are added up as microseconds: second -1 with 999'999 is one microsecond before
    // NowSecond begins.
    const auto time =
        Pal::Time::UtcDateTime::FromMicroseconds((NowSecond + source.secondsAfterNow) * 1'000'000 + source.microseconds);
    // Every plain file is 1 << 20 bytes long whatever its unit reads, so the case without bytes
    // depends on the length of the unit and not on an empty file.
    const AbsoluteFileInformation file("/source/file " + std::to_string(index), source.directory ? 0 : 1 << 20,
                                       source.directory ? 0755 : 0644, time, source.directory);
    return FilerWorkUnit({file, 0}, 0, source.length, static_cast<std::int64_t>(index) * 4096, index, false);
}

struct SettlingCase {
    const char* name;
    std::vector<SourceUnit> units;
    // The second that must have begun before reading, after NowSecond; -1
    // for none.
    std::int64_t secondsAfterNow;
};

TEST(SecondBeforeReading, WaitsOutOnlyTheSecondsThatAreNotOverYet)
{
    // Taken from the code under test, so the two cases at the limit move with it: exactly Ahead is
    // waited for, one second more is not.
    constexpr std::int64_t Ahead = LongestSecondsAheadAwaited;
    // For example, a file stamped 1.5 seconds after NowSecond lies in second 1, which is over when
    // second 2 begins. In the last case the far file is skipped, and the file of this second still
    // gives 1.
    const SettlingCase cases[] = {
        {"no units", {}, -1},
        {"a file of the second before", {{-1, 999'999, 4096, false}}, -1},
        {"a file of this second", {{0, 0, 4096, false}}, 1},
        {"a file at the very end of this second", {{0, 999'999, 4096, false}}, 1},
        {"a file stamped a second ahead", {{1, 500'000, 4096, false}}, 2},
        {"the furthest time ahead still waited for", {{Ahead, 0, 4096, false}}, Ahead + 1},
        {"a time further ahead is not waited for", {{Ahead + 1, 0, 4096, false}}, -1},
        {"years ahead", {{400'000'000, 0, 4096, false}}, -1},
        {"a unit without bytes reads nothing", {{0, 0, 0, false}}, -1},
        {"a folder reads nothing", {{0, 0, 0, true}}, -1},
        {"the latest of several files", {{-5, 0, 4096, false}, {1, 0, 4096, false}, {0, 0, 4096, false}}, 2},
        {"a file far ahead leaves the others waited for",
         {{Ahead + 1, 0, 4096, false}, {0, 0, 4096, false}, {-1, 0, 4096, false}},
         1},
    };
    for (const auto& c : cases) {
        FilerWorkUnitList units;
        for (const auto& source : c.units)
            units.push_back(UnitOf(source, static_cast<std::int32_t>(units.size())));
        const auto second = SecondBeforeReading(units, NowSecond);
        // A negative value expects no answer at all. In the other branch a missing answer turns
        // into -1, which matches no expected second.
        if (c.secondsAfterNow < 0)
            EXPECT_FALSE(second) << c.name << ": " << second.value_or(0) - NowSecond;
        else
            EXPECT_EQ(second.value_or(-1), NowSecond + c.secondsAfterNow) << c.name;
    }
}

} // namespace
