/*
 * Holds connections that still wait for a handshake answer, and drives their retries. The receive
 * worker uses Retrieve to match a datagram to an entry by source address and socket id, and calls
 * UpdateStatus on each pass to resend or expire. Neither a match nor an expiry unlists an entry
 * here; that takes Remove or Clear.
 */
#include "udt/rendezvous_queue.h"

#include "pal/threading/annotated_mutex.h"
#include "udt/address.h"
#include "udt/connection.h"
#include "udt/packet.h"
#include "udt/ticker.h"

#include <cstring>
#include <vector>

namespace Udt {

namespace {

constexpr std::int64_t resendIntervalUs = 250'000;

} // namespace

void UdtRendezvousQueue::Insert(std::int32_t id, std::shared_ptr<UdtConnection> connection, int ipVersion,
    const sockaddr* address, std::uint64_t deadline)
{
    Entry entry{id, std::move(connection), ipVersion, {}, deadline};
    // The caller's address must be readable for the whole length of its IP version; bytes beyond
    // that stay zero.
    std::memcpy(&entry.address, address, UdtAddress::Length(ipVersion));
    Pal::Threading::LockGuard lock(lock_);
    entries_.push_back(std::move(entry));
}

std::shared_ptr<UdtConnection> UdtRendezvousQueue::Remove(std::int32_t id)
{
    Pal::Threading::LockGuard lock(lock_);
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
        if (entry->id == id) {
            std::shared_ptr<UdtConnection> connection = std::move(entry->connection);
            entries_.erase(entry);
            return connection;
        }
    }
    return nullptr;
}

std::shared_ptr<UdtConnection> UdtRendezvousQueue::Retrieve(const sockaddr* address, std::int32_t* id)
{
    Pal::Threading::LockGuard lock(lock_);
    for (const Entry& entry : entries_) {
        const sockaddr* stored = reinterpret_cast<const sockaddr*>(&entry.address);
        if (stored->sa_family != address->sa_family || !UdtAddress::Equal(stored, address, entry.ipVersion))
            continue;
        // Without a destination id the address alone decides, so the earliest inserted of several
        // entries wins.
        if (*id == UdtPacket::NoDestination || *id == entry.id) {
            *id = entry.id;
            return entry.connection;
        }
    }
    return nullptr;
}

void UdtRendezvousQueue::UpdateStatus()
{
    // The work on each connection happens outside the lock, so that a
    // connection may remove itself meanwhile.
    std::vector<Entry> due;
    {
        Pal::Threading::LockGuard lock(lock_);
        const std::int64_t now = Ticker::GetTime();
        for (const Entry& entry : entries_) {
            // The copy shares ownership, so a connection removed meanwhile still lives through the
            // loop below.
            if (now - entry.connection->GetLastRequestTime() > resendIntervalUs)
                due.push_back(entry);
        }
    }
    const std::uint64_t now = static_cast<std::uint64_t>(Ticker::GetTime());
    for (const Entry& entry : due) {
        // Reached only once the resend interval has passed: with a last request at 900,000 and a
        // deadline of 1,000,000, expiry comes after 1,150,000.
        if (now >= entry.deadline)
            entry.connection->ExpireConnect();
        else if (entry.connection->IsConnecting())
            entry.connection->SendRequest(reinterpret_cast<const sockaddr*>(&entry.address), 0);
    }
}

void UdtRendezvousQueue::Clear()
{
    // Declared outside the locked block, so the connections are released after the unlock.
    std::list<Entry> entries;
    {
        Pal::Threading::LockGuard lock(lock_);
        entries.swap(entries_);
    }
}

} // namespace Udt
