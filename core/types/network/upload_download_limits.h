#pragma once

#include "core/types/network/bandwidth_bits_per_second.h"

#include <boost/optional.hpp>

namespace tinyxml2 {
class XMLElement;
}

namespace Veltrane::Core::Types::Network {

// A user's highest upload and download rates; an empty optional is no limit.
class UploadDownloadLimits {
public:
    UploadDownloadLimits() = default;
    UploadDownloadLimits(const boost::optional<BandwidthBitsPerSecond>& uploadMaximum,
                         const boost::optional<BandwidthBitsPerSecond>& downloadMaximum)
        : uploadMaximum_(uploadMaximum)
        , downloadMaximum_(downloadMaximum)
    {
    }

    const boost::optional<BandwidthBitsPerSecond>& GetUploadMaximum() const { return uploadMaximum_; }
    const boost::optional<BandwidthBitsPerSecond>& GetDownloadMaximum() const { return downloadMaximum_; }

    friend bool operator==(const UploadDownloadLimits& left, const UploadDownloadLimits& right)
    {
        return left.uploadMaximum_ == right.uploadMaximum_ && left.downloadMaximum_ == right.downloadMaximum_;
    }
    friend bool operator!=(const UploadDownloadLimits& left, const UploadDownloadLimits& right)
    {
        return !(left == right);
    }

private:
    boost::optional<BandwidthBitsPerSecond> uploadMaximum_;
    boost::optional<BandwidthBitsPerSecond> downloadMaximum_;
};

// The slowest limit that reading a limits element gives, in bits per
// second: a lower non-zero value is raised to it.
constexpr std::int64_t MinimumBandwidthLimit = 1000000;

// Appends an `upLoadDownloadLimits` element with `uploadMaximum` and
// `downloadMaximum` in bits per second, "0" for no limit.
void WriteBandwidthLimitsXml(const UploadDownloadLimits& limits, tinyxml2::XMLElement* parent);
// Reads the element's first `upLoadDownloadLimits` child; fails with
// "UploadDownloadLimits missing from response" without one. A missing
// attribute or "0" is no limit; other values are raised to
// MinimumBandwidthLimit; text that is no number raises the standard
// conversion errors.
UploadDownloadLimits ReadBandwidthLimitsXml(const tinyxml2::XMLElement* element);

} // namespace Veltrane::Core::Types::Network
