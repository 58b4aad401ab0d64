/*
 * Keeps the records in one recency list and finds them through hash buckets of iterators into that
 * list, so each record is stored once. Lookup and Update both take the mutex, pick the bucket by
 * the record's key and search it with Equals. Update then moves a hit to the front, or pushes a
 * new record and evicts from the back. List iterators survive the moving and erasing of other
 * nodes, which the buckets rely on.
 */
#include "udt/peer_info_cache.h"

#include "pal/diagnostics/exception.h"
#include "pal/threading/annotated_mutex.h"

#include <algorithm>
#include <iterator>
#include <list>
#include <mutex>
#include <vector>

namespace Udt {

struct UdtPeerInfoCache::Impl {
    using Entry = std::list<UdtPeerInfo>::iterator;

    explicit Impl(std::int32_t maximum) : maximumEntries(maximum), buckets(static_cast<std::size_t>(maximum) * 3) {}

    // The key taken as unsigned: a negative key (on a little-endian host,
    // any IPv4 address whose last byte is 128 or more) has a bucket too.
    std::list<Entry>& BucketOf(const UdtPeerInfo& record) REQUIRES(mutex)
    {
        const auto key = static_cast<std::uint32_t>(record.GetKey());
        return buckets[key % buckets.size()];
    }

    std::list<Entry>::iterator Find(std::list<Entry>& bucket, const UdtPeerInfo& record)
    {
        for (auto it = bucket.begin(); it != bucket.end(); ++it) {
            if ((*it)->Equals(record))
                return it;
        }
        return bucket.end();
    }

    const std::int32_t maximumEntries;
    mutable Pal::Threading::Mutex mutex;
    std::list<UdtPeerInfo> recency GUARDED_BY(mutex);        // most recently stored first
    std::vector<std::list<Entry>> buckets GUARDED_BY(mutex); // each entry of recency sits in exactly one bucket
};

UdtPeerInfoCache::UdtPeerInfoCache(std::int32_t maximumEntries)
{
    // Checked before Impl is built: a maximum of 0 would leave no buckets, and BucketOf would
    // divide by zero.
    if (maximumEntries < 1) {
        auto m = Pal::MessageStream();
        m << "Peer information cache needs room for at least one entry: " << maximumEntries;
        Pal::ThrowRuntimeException(m);
    }
    impl_ = std::make_unique<Impl>(maximumEntries);
}

UdtPeerInfoCache::~UdtPeerInfoCache() = default;

bool UdtPeerInfoCache::Lookup(UdtPeerInfo& record) const
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    auto& bucket = impl_->BucketOf(record);
    auto found = impl_->Find(bucket, record);
    if (found == bucket.end())
        return false;
    record = **found;
    return true;
}

void UdtPeerInfoCache::Update(const UdtPeerInfo& record)
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    auto& bucket = impl_->BucketOf(record);
    auto found = impl_->Find(bucket, record);
    if (found != bucket.end()) {
        Impl::Entry entry = *found;
        *entry = record;
        // Splicing relinks the node in place, so the iterator held by the bucket still points at
        // it.
        impl_->recency.splice(impl_->recency.begin(), impl_->recency, entry);
        bucket.splice(bucket.begin(), bucket, found);
        return;
    }
    impl_->recency.push_front(record);
    bucket.push_front(impl_->recency.begin());
    // Eviction starts when the size reaches the maximum: with 3, the third new address pushes out
    // the oldest and 2 remain; with 1, the record just stored is itself evicted.
    if (static_cast<std::int32_t>(impl_->recency.size()) < impl_->maximumEntries)
        return;
    Impl::Entry oldest = std::prev(impl_->recency.end());
    // The bucket's iterator goes before the node does, because both the key and the search need
    // the node alive.
    auto& oldestBucket = impl_->BucketOf(*oldest);
    oldestBucket.erase(std::find(oldestBucket.begin(), oldestBucket.end(), oldest));
    impl_->recency.erase(oldest);
}

std::int32_t UdtPeerInfoCache::Count() const
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    return static_cast<std::int32_t>(impl_->recency.size());
}

} // namespace Udt
