#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace Veltrane::Core::Types::Network {

// A configured or negotiated rate limit, always above zero. No limit is an
// empty boost::optional of it, never a zero value.
class BandwidthBitsPerSecond {
public:
    // Fails for 0 and below with "Bandwidth values should not be less than
    // or equal to zero, did you mean to pass boost::none ...".
    explicit BandwidthBitsPerSecond(std::int64_t bitsPerSecond);

    std::int64_t GetBitsPerSecond() const { return bitsPerSecond_; }

    // The value in the largest unit up to Tbits/s that keeps it at 1000 or
    // more, truncated: "999 bits/s", "1 Mbits/s", "2000 Tbits/s".
    std::string ToString() const;

    friend bool operator==(BandwidthBitsPerSecond left, BandwidthBitsPerSecond right)
    {
        return left.bitsPerSecond_ == right.bitsPerSecond_;
    }
    friend bool operator!=(BandwidthBitsPerSecond left, BandwidthBitsPerSecond right) { return !(left == right); }
    friend bool operator<(BandwidthBitsPerSecond left, BandwidthBitsPerSecond right)
    {
        return left.bitsPerSecond_ < right.bitsPerSecond_;
    }

    // The exact value: "1000001 bits/s".
    friend std::ostream& operator<<(std::ostream& stream, BandwidthBitsPerSecond value)
    {
        return stream << value.bitsPerSecond_ << " bits/s";
    }

private:
    std::int64_t bitsPerSecond_;
};

} // namespace Veltrane::Core::Types::Network
