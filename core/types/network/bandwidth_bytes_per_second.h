#pragma once

#include <string>

namespace Veltrane::Core::Types::Network {

// A measured throughput. Any value is accepted, 0.0 by default.
class BandwidthBytesPerSecond {
public:
    BandwidthBytesPerSecond() = default;
    explicit BandwidthBytesPerSecond(double bytesPerSecond) : bytesPerSecond_(bytesPerSecond) {}

    double GetBytesPerSecond() const { return bytesPerSecond_; }

    // Fixed point with six decimals, in the C locale: "0.000000".
    std::string ToString() const;

    friend bool operator<(BandwidthBytesPerSecond left, BandwidthBytesPerSecond right)
    {
        return left.bytesPerSecond_ < right.bytesPerSecond_;
    }
    friend bool operator==(BandwidthBytesPerSecond left, BandwidthBytesPerSecond right)
    {
        return left.bytesPerSecond_ == right.bytesPerSecond_;
    }
    friend bool operator!=(BandwidthBytesPerSecond left, BandwidthBytesPerSecond right) { return !(left == right); }

private:
    double bytesPerSecond_ = 0.0;
};

} // namespace Veltrane::Core::Types::Network
