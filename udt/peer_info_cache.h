#pragma once

#include "pal/diagnostics/non_copyable.h"
#include "udt/peer_info.h"

#include <cstdint>
#include <memory>

namespace Udt {

// The process-wide memory of peers' round-trip times and bandwidths, keyed
// by address, that outlives single connections. The most recently stored
// entries survive; the cache holds at most maximum - 1 entries. Thread-safe.
class UdtPeerInfoCache : Pal::NonCopyable {
public:
    explicit UdtPeerInfoCache(std::int32_t maximumEntries);
    ~UdtPeerInfoCache();

    // Looks up the record's family and address. On a hit the cached record
    // is copied over the argument and true is returned; a miss leaves the
    // argument unchanged. Lookups do not change the recency order.
    bool Lookup(UdtPeerInfo& record) const;

    // Stores or refreshes the record's RTT and bandwidth and makes it the
    // most recent entry; evicts the least recent one when full.
    void Update(const UdtPeerInfo& record);

    std::int32_t Count() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Udt
