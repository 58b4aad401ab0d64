/*
 * Formats a measured throughput as a bare number, without the unit that
 * BandwidthBitsPerSecond::ToString appends.
 */
#include "core/types/network/bandwidth_bytes_per_second.h"

#include "pal/text/string_utils.h"

namespace Veltrane::Core::Types::Network {

std::string BandwidthBytesPerSecond::ToString() const { return Pal::StringUtils::FormatFloat(bytesPerSecond_, 6); }

} // namespace Veltrane::Core::Types::Network
