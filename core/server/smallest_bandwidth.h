#pragma once

#include "core/types/network/bandwidth_bits_per_second.h"

#include <boost/optional.hpp>

namespace Veltrane::Core::Server {

// The smallest of the values that are present, the earlier one on a tie;
// none when none is present.
boost::optional<Types::Network::BandwidthBitsPerSecond> SmallestBandwidth(
    const boost::optional<Types::Network::BandwidthBitsPerSecond>& first,
    const boost::optional<Types::Network::BandwidthBitsPerSecond>& second,
    const boost::optional<Types::Network::BandwidthBitsPerSecond>& third = boost::none);

} // namespace Veltrane::Core::Server
