/*
 * Turns byte and bit counts into short texts and reads such texts back, with one routine per
 * direction and thin wrappers that fix the unit. Both directions take their base from one table
 * indexed by the bit flag and treat a prefix as a power of that base. Parsing computes in double,
 * and each number it reads leaves through one clamp, so results out of range saturate instead of
 * overflowing.
 */
#include "pal/text/quantity.h"

#include "pal/diagnostics/trace.h"

#include <cmath>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

namespace Pal::Units {

namespace {

// Indexed by isBits.
const double bases[2] = {1024.0, 1000.0};
// The index is the power of the base. PowerOfPrefix must return the same numbers, and lastPrefix
// must stay the last index, since it bounds the division loop.
const char* const prefixes[] = {"", "K", "M", "G", "T", "P"};
constexpr int lastPrefix = 5;

std::int64_t ClampToInt64(double value)
{
    // 2^63 is exactly representable; anything at or above it does not fit.
    constexpr double limit = 9223372036854775808.0;
    // The checks come before the cast because converting a NaN or an out-of-range double to an
    // integer is undefined. NaN needs its own test, as it compares false with both limits.
    if (std::isnan(value))
        return 0;
    if (value >= limit)
        return std::numeric_limits<std::int64_t>::max();
    if (value < -limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

int PowerOfPrefix(char letter)
{
    switch (letter) {
    case 'B':
    case 'b':
        return 0;
    case 'K':
        return 1;
    case 'M':
        return 2;
    case 'G':
        return 3;
    case 'T':
        return 4;
    case 'P':
        return 5;
    default:
        return -1;
    }
}

} // namespace

std::string FormatQuantity(std::int64_t value, bool isBits)
{
    const double base = bases[isBits ? 1 : 0];
    double x = static_cast<double>(value);
    int prefix = 0;
    // 1536 bytes are divided once by 1024, leaving 1.5 and prefix 1: "1.5 KB". As bits they are
    // divided by 1000 and print as "1.5 Kbit".
    while (x >= base && prefix < lastPrefix) {
        x /= base;
        ++prefix;
    }
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::fixed << std::setprecision(1) << x << ' ' << prefixes[prefix] << (isBits ? "bit" : "B");
    return text.str();
}

std::string FormatBytes(std::int64_t bytes)
{
    return FormatQuantity(bytes, false);
}

std::string FormatBits(std::int64_t bits)
{
    return FormatQuantity(bits, true);
}

std::int64_t ParseQuantity(const std::string& text, bool isBits)
{
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    double number = 0.0;
    if (!(stream >> number)) {
        // A number too large for a double is reported as a failure that
        // leaves the largest double behind; it clamps like any other.
        if (std::fabs(number) != std::numeric_limits<double>::max())
            return 0;
        return ClampToInt64(number);
    }
    std::string word;
    if (!(stream >> word))
        return ClampToInt64(number);

    // The extraction succeeded, so the word has at least one character. Only that one is looked
    // at: "K", "KB" and "Kbit" scale alike.
    const int power = PowerOfPrefix(word[0]);
    if (power < 0) {
        if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning))
            Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Warning, "Unknown unit value");
        return ClampToInt64(number);
    }
    // "1.5 KB" gives power 1 and 1.5 * 1024 = 1536. Scaling happens before the conversion to an
    // integer, so the fraction still counts.
    for (int i = 0; i < power; ++i)
        number *= bases[isBits ? 1 : 0];
    return ClampToInt64(number);
}

std::int64_t ParseBytes(const std::string& text)
{
    return ParseQuantity(text, false);
}

std::int64_t ParseBits(const std::string& text)
{
    return ParseQuantity(text, true);
}

} // namespace Pal::Units
