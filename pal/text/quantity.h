#pragma once

#include <cstdint>
#include <string>

// Amounts of bytes (scaled by 1024) and bits (scaled by 1000) as short texts
// with a prefix: "1.5 KB", "10.0 Mbit". Texts are in the C locale.
namespace Pal::Units {

// One decimal, a blank, the prefix (none, K, M, G, T, P) and "B" or "bit".
// Values at or beyond the base to the sixth stay in P.
std::string FormatQuantity(std::int64_t value, bool isBits);
std::string FormatBytes(std::int64_t bytes);
std::string FormatBits(std::int64_t bits);

// A number, then optionally a word whose first letter (B or b, K, M, G, T,
// P) scales it by the function's base; any other letter leaves it unscaled
// and is traced at level 2. Unreadable text gives 0; results beyond the
// int64 range are clamped to it.
std::int64_t ParseQuantity(const std::string& text, bool isBits);
std::int64_t ParseBytes(const std::string& text);
std::int64_t ParseBits(const std::string& text);

} // namespace Pal::Units
