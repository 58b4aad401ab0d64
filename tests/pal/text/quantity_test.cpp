/*
 * Checks the conversion between counts and short texts with a unit, in both directions. Bytes
 * scale by 1024 and bits by 1000, and the function called decides which applies, not the word in
 * the text. The tests pin down the edges: values just below the next prefix, negative ones,
 * unknown units and numbers too large for 64 bits. The last test sends values through formatting
 * and back to show that both sides use the same factors.
 */
#include "pal/text/quantity.h"

#include "support/trace_capture.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

namespace U = Pal::Units;

using TestSupport::TraceCapture;
using Lines = std::vector<TraceCapture::Line>;

// Typed as 64 bits so that products such as Ki to the fifth power do not overflow an int.
constexpr std::int64_t Ki = 1024;

TEST(FormatBytes, ScalesBy1024ThroughEveryPrefix)
{
    // The prefix is chosen before rounding, so 1048575 stays in KB and prints as 1024.0, not as
    // 1.0 MB. Negative values are below 1024 from the start and are therefore never scaled.
    const std::pair<std::int64_t, std::string> cases[] = {
        {0, "0.0 B"},
        {999, "999.0 B"},
        {1023, "1023.0 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},
        {Ki * Ki, "1.0 MB"},
        {1073741824, "1.0 GB"},
        {Ki * Ki * Ki * Ki * 3, "3.0 TB"},
        {Ki * Ki * Ki * Ki * Ki * 5 / 2, "2.5 PB"},
        {-5, "-5.0 B"},
        {-2048, "-2048.0 B"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(U::FormatBytes(bytes), text) << bytes;
}

TEST(FormatBytes, StaysInTheLastPrefixBeyondIt)
{
    // There is no prefix after P, so the number grows instead: 2^60 / 2^50 is 1024, and the
    // largest value, about 2^63, gives 8192.
    EXPECT_EQ(U::FormatBytes(Ki * Ki * Ki * Ki * Ki * Ki), "1024.0 PB");
    EXPECT_EQ(U::FormatBytes(std::numeric_limits<std::int64_t>::max()), "8192.0 PB");
    EXPECT_EQ(U::FormatBits(std::numeric_limits<std::int64_t>::max()), "9223.4 Pbit");
}

TEST(FormatBits, ScalesBy1000)
{
    EXPECT_EQ(U::FormatBits(999), "999.0 bit");
    EXPECT_EQ(U::FormatBits(1000), "1.0 Kbit");
    EXPECT_EQ(U::FormatBits(1500000), "1.5 Mbit");
    EXPECT_EQ(U::FormatBits(2000000000), "2.0 Gbit");
    EXPECT_EQ(U::FormatBits(7000000000000), "7.0 Tbit");
    EXPECT_EQ(U::FormatBits(1000000000000000), "1.0 Pbit");
    // The flag selects bits. 1024 / 1000 is 1.024, which one decimal shows as 1.0.
    EXPECT_EQ(U::FormatQuantity(1024, true), "1.0 Kbit");
    EXPECT_EQ(U::FormatQuantity(1024, false), "1.0 KB");
}

TEST(ParseBits, ReadsANumberAndTheFirstLetterOfItsUnit)
{
    // The number is scaled before its fraction is dropped, so "1.5 M" keeps its half, while "2.9"
    // becomes 2 and "-2.9" becomes -2. Text without a number gives 0, and a unit starting with "b"
    // or "B" leaves the number as it is.
    const std::pair<std::string, std::int64_t> cases[] = {
        {"1.5 M", 1500000},
        {"10M", 10000000},
        {"10 Mbps", 10000000},
        {"2 T", 2000000000000},
        {"3 P", 3000000000000000},
        {"4 G", 4000000000},
        {"8 K", 8000},
        {"100", 100},
        {"  100  ", 100},
        {"5 bit", 5},
        {"5 B", 5},
        {"abc", 0},
        {"", 0},
        {"2.9", 2},
        {"-2.9", -2},
        {"10 KB", 10000},
    };
    for (const auto& [text, bits] : cases)
        EXPECT_EQ(U::ParseBits(text), bits) << "'" << text << "'";
}

TEST(ParseBytes, UsesTheBaseOfTheFunctionNotOfTheWord)
{
    EXPECT_EQ(U::ParseBytes("1 K"), 1024);
    EXPECT_EQ(U::ParseBytes("1 G"), 1073741824);
    // Only the K counts, so "bit" does not switch to 1000: 10 * 1024 is 10240.
    EXPECT_EQ(U::ParseBytes("10 Kbit"), 10240);
    EXPECT_EQ(U::ParseBytes("1.5KB"), 1536);
    EXPECT_EQ(U::ParseQuantity("2 M", false), 2 * Ki * Ki);
    EXPECT_EQ(U::ParseQuantity("2 M", true), 2000000);
}

TEST(ParseQuantity, LeavesUnknownUnitsUnscaledAndTracesThem)
{
    // Prefixes are case-sensitive, so a small k or m is as unknown as x or %.
    for (const char* text : {"7 k", "7 m", "7 x", "7 %"}) {
        TraceCapture capture(Pal::Diagnostics::TraceLevel::Warning);
        EXPECT_EQ(U::ParseBits(text), 7) << text;
        EXPECT_EQ(capture.Lines(), (Lines{{2, "Unknown unit value"}})) << text;
    }
    // At this level the warning is not recorded, but the value is the same.
    TraceCapture quiet(Pal::Diagnostics::TraceLevel::Failure);
    EXPECT_EQ(U::ParseBits("7 k"), 7);
    EXPECT_TRUE(quiet.Lines().empty());
}

TEST(ParseQuantity, ClampsInsteadOfOverflowing)
{
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // 9000 * 2^50 exceeds the limit of about 8192 * 2^50, so the result stops at the largest
    // value.
    EXPECT_EQ(U::ParseBytes("9000 P"), max);
    EXPECT_EQ(U::ParseBits("1e300"), max);
    EXPECT_EQ(U::ParseBits("-1e300 K"), min);
    // Too large even for a double, yet it ends at the same limit.
    EXPECT_EQ(U::ParseBits("1e999"), max);
    // The last whole number of P below the limit, which must come out exact and not clamped.
    EXPECT_EQ(U::ParseBytes("8191 P"), 8191 * Ki * Ki * Ki * Ki * Ki);
}

TEST(Quantities, ParsingAFormattedPrefixScalesByThePowerFormattingDividedBy)
{
    // Powers 0 to 5 run from no prefix to P. Three times a power prints as 3.0 with its prefix, so
    // one decimal loses nothing and the value can return exactly.
    for (int power = 0; power <= 5; ++power) {
        std::int64_t bytes = 3;
        std::int64_t bits = 3;
        for (int i = 0; i < power; ++i) {
            bytes *= 1024;
            bits *= 1000;
        }
        EXPECT_EQ(U::ParseBytes(U::FormatBytes(bytes)), bytes) << U::FormatBytes(bytes);
        EXPECT_EQ(U::ParseBits(U::FormatBits(bits)), bits) << U::FormatBits(bits);
    }
}

} // namespace
