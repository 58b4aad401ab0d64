#pragma once

#include <cstdint>

namespace Udt {

// Arithmetic on the 31-bit data sequence numbers (0 to 0x7FFFFFFF, wrapping).
// Numbers less than a quarter of the space apart compare by plain
// difference; farther apart, the one just after the wrap counts as later.
namespace UdtSequence {

constexpr std::int32_t Max = 0x7FFFFFFF;
constexpr std::int32_t Threshold = 0x3FFFFFFF;

constexpr bool IsValid(std::int64_t value) { return value >= 0 && value <= Max; }

// Negative when a comes before b, 0 when equal, positive when after.
constexpr std::int32_t Compare(std::int32_t a, std::int32_t b)
{
    const std::int64_t difference = std::int64_t{a} - b;
    return static_cast<std::int32_t>((difference < Threshold && difference > -Threshold) ? difference : -difference);
}

// The signed distance from a to b.
constexpr std::int32_t Offset(std::int32_t a, std::int32_t b)
{
    const std::int64_t difference = std::int64_t{b} - a;
    if (difference < Threshold && difference > -Threshold)
        return static_cast<std::int32_t>(difference);
    return static_cast<std::int32_t>(a < b ? difference - 0x80000000LL : difference + 0x80000000LL);
}

// How many steps forward lead from a to b, 0 to Max, with no threshold: the
// exact measure for numbers from a peer, which may lie anywhere, where
// Compare and Offset judge far numbers by their raw values and need not
// agree with each other.
constexpr std::int32_t Distance(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>((std::int64_t{b} - a) & Max);
}

// The count of numbers from a to b inclusive.
constexpr std::int32_t Length(std::int32_t a, std::int32_t b)
{
    const std::int64_t difference = std::int64_t{b} - a;
    return static_cast<std::int32_t>(a <= b ? difference + 1 : difference + 0x80000001LL);
}

constexpr std::int32_t Increment(std::int32_t a)
{
    return a == Max ? 0 : a + 1;
}

constexpr std::int32_t Increment(std::int32_t a, std::int32_t n)
{
    return static_cast<std::int32_t>(std::int64_t{Max} - a >= n ? std::int64_t{a} + n : std::int64_t{a} - Max + n - 1);
}

constexpr std::int32_t Decrement(std::int32_t a)
{
    return a == 0 ? Max : a - 1;
}

} // namespace UdtSequence

// Acknowledgement numbers: 31-bit, counting up from 0.
namespace UdtAckNumber {

constexpr std::int32_t Increment(std::int32_t a)
{
    return UdtSequence::Increment(a);
}

} // namespace UdtAckNumber

// Message numbers: 29-bit, carried in bits 28-0 of a data packet's message
// word. The send buffer numbers messages from 1 to 0x1FFFFFFE.
namespace UdtMessageNumber {

constexpr std::int32_t Max = 0x1FFFFFFF;

constexpr std::int32_t Increment(std::int32_t a)
{
    return a + 1 >= Max ? 1 : a + 1;
}

} // namespace UdtMessageNumber

} // namespace Udt
