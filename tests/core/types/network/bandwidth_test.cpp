/*
 * Checks two bandwidth value types that follow different rules. The bits type holds a whole 64-bit
 * rate above zero, throws on construction otherwise and prints in scaled units. The bytes type
 * holds a floating-point rate that may be zero or negative, and prints it unscaled with six
 * decimals.
 */
#include "core/types/network/bandwidth_bits_per_second.h"
#include "core/types/network/bandwidth_bytes_per_second.h"

#include "support/failure_text.h"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Veltrane::Core::Types::Network::BandwidthBitsPerSecond;
using Veltrane::Core::Types::Network::BandwidthBytesPerSecond;

const char* const NotPositive =
    "Bandwidth values should not be less than or equal to zero, did you mean to pass boost::none to a function "
    "expecting an optional<BandwidthBitsPerSecond>, or have you default constructed an instance?";

TEST(BandwidthBitsPerSecond, IsAlwaysAboveZero)
{
    // Zero is refused just like a negative rate, so the absence of a limit has to be expressed by
    // an empty optional.
    EXPECT_EQ(TestSupport::FailureOf([] { BandwidthBitsPerSecond(0); }), NotPositive);
    EXPECT_EQ(TestSupport::FailureOf([] { BandwidthBitsPerSecond(-1); }), NotPositive);
    EXPECT_EQ(BandwidthBitsPerSecond(1).GetBitsPerSecond(), 1);
    EXPECT_EQ(BandwidthBitsPerSecond(5), BandwidthBitsPerSecond(5));
    EXPECT_NE(BandwidthBitsPerSecond(5), BandwidthBitsPerSecond(6));
}

TEST(BandwidthBitsPerSecond, TextUsesTheLargestUnitAndTruncates)
{
    // Units step by 1000, not 1024, and the remainder is dropped: 1999 gives 1 Kbits/s and
    // 1'500'000 gives 1 Mbits/s. The 64-bit maximum 9223372036854775807 divided by 10^12 leaves
    // 9223372.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {1, "1 bits/s"},
        {999, "999 bits/s"},
        {1000, "1 Kbits/s"},
        {1999, "1 Kbits/s"},
        {1'500'000, "1 Mbits/s"},
        {999'999'999, "999 Mbits/s"},
        {20'000'000'000, "20 Gbits/s"},
        {1'000'000'000'000, "1 Tbits/s"},
        // Tbits/s is the largest unit.
        {2'000'000'000'000'000, "2000 Tbits/s"},
        {std::numeric_limits<std::int64_t>::max(), "9223372 Tbits/s"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(BandwidthBitsPerSecond(value).ToString(), text) << value;
}

TEST(BandwidthBytesPerSecond, AnyRateWithSixDecimals)
{
    EXPECT_EQ(BandwidthBytesPerSecond().ToString(), "0.000000");
    // 1234.5 and -2.25 are exact in binary, so the added decimals are plain zeros without rounding
    // noise.
    EXPECT_EQ(BandwidthBytesPerSecond(1234.5).ToString(), "1234.500000");
    EXPECT_EQ(BandwidthBytesPerSecond(-2.25).ToString(), "-2.250000");
    EXPECT_TRUE(BandwidthBytesPerSecond(1.0) < BandwidthBytesPerSecond(2.0));
    // Equal rates are not less than each other, as a strict ordering requires.
    EXPECT_FALSE(BandwidthBytesPerSecond(2.0) < BandwidthBytesPerSecond(2.0));
}

} // namespace
