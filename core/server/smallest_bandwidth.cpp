/*
 * Finds the lowest of up to three optional bandwidth limits in one pass.
 */
#include "core/server/smallest_bandwidth.h"

namespace Veltrane::Core::Server {

boost::optional<Types::Network::BandwidthBitsPerSecond> SmallestBandwidth(
    const boost::optional<Types::Network::BandwidthBitsPerSecond>& first,
    const boost::optional<Types::Network::BandwidthBitsPerSecond>& second,
    const boost::optional<Types::Network::BandwidthBitsPerSecond>& third)
{
    boost::optional<Types::Network::BandwidthBitsPerSecond> smallest;
    // Pointers keep the loop from copying the optionals.
    for (const auto* value : {&first, &second, &third}) {
        // An absent value is skipped before it is read. With none, 800 and 500, smallest becomes
        // 800 and then 500.
        if (*value && (!smallest || value->get().GetBitsPerSecond() < smallest->GetBitsPerSecond()))
            smallest = *value;
    }
    return smallest;
}

} // namespace Veltrane::Core::Server
