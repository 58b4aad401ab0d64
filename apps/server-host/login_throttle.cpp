/*
 * Counts failed logins in two tables, one by user and host and one by host alone, and turns each
 * count into a time until which logins are refused. Delay only reads the tables; a caller asks it
 * before a login and reports the outcome afterwards. Entries are dropped on success or when room
 * is needed, not by a timer.
 */
#include "apps/server-host/login_throttle.h"

#include "apps/server-host/remote_address.h"
#include "pal/text/string_utils.h"

#include <algorithm>
#include <tuple>

namespace Veltrane::Applications::ServerHost {

namespace {

constexpr auto LongestDelay = std::chrono::seconds(60);
constexpr auto Memory = std::chrono::minutes(15);
// Entries kept per table, at the most.
constexpr std::size_t MostEntries = 10000;

} // namespace

LoginThrottle::Clock::duration LoginThrottle::FailureTable::Delay(const std::string& key, Clock::time_point now) const
{
    const auto found = entries_.find(key);
    // An entry whose refusal has run out gives no delay but keeps its count, so the next failure
    // carries on from there.
    if (found == entries_.end() || found->second.refusedUntil <= now)
        return Clock::duration::zero();
    return found->second.refusedUntil - now;
}

void LoginThrottle::FailureTable::RecordFailure(const std::string& key, Clock::time_point now)
{
    auto found = entries_.find(key);
    if (found == entries_.end()) {
        // Room is made before the insertion, so the new entry cannot be the one removed.
        MakeRoom(now);
        found = entries_.emplace(key, Failures()).first;
    }
    Failures& failures = found->second;
    // Starting over clears the count and the refusal time together.
    if (failures.count > 0 && now - failures.last > Memory)
        failures = Failures();
    ++failures.count;
    failures.last = now;
    if (failures.count >= freeFailures_) {
        // With 3 free failures, the third gives 1 << 0 = 1 second, the fourth 2, and the ninth 1
        // << 6 = 64, cut to 60. The limit of 6 also keeps the shift from overflowing.
        const int doublings = std::min(failures.count - freeFailures_, 6);
        failures.refusedUntil = now + std::min<Clock::duration>(std::chrono::seconds(1 << doublings), LongestDelay);
    }
}

// The forgotten entries go first; then those with the fewest failures, the
// least recent of them first. A flood of new keys, one failure each, thus
// makes room among its own entries.
void LoginThrottle::FailureTable::MakeRoom(Clock::time_point now)
{
    if (entries_.size() < MostEntries)
        return;
    for (auto it = entries_.begin(); it != entries_.end();)
        it = now - it->second.last > Memory && it->second.refusedUntil <= now ? entries_.erase(it) : std::next(it);
    while (entries_.size() >= MostEntries) {
        const auto fewest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            return std::tie(a.second.count, a.second.last) < std::tie(b.second.count, b.second.last);
        });
        entries_.erase(fewest);
    }
}

std::string LoginThrottle::PairKey(const std::string& userName, const std::string& host)
{
    // Lower case makes "Bob" and "bob" share one count.
    return Pal::StringUtils::ToLower(userName) + '\n' + host;
}

LoginThrottle::Clock::duration LoginThrottle::Delay(const std::string& userName, const std::string& remoteAddress,
                                                    Clock::time_point now) const
{
    const std::string host = HostOfRemoteAddress(remoteAddress);
    return std::max(pairs_.Delay(PairKey(userName, host), now), addresses_.Delay(host, now));
}

void LoginThrottle::RecordFailure(const std::string& userName, const std::string& remoteAddress,
                                  Clock::time_point now)
{
    const std::string host = HostOfRemoteAddress(remoteAddress);
    pairs_.RecordFailure(PairKey(userName, host), now);
    addresses_.RecordFailure(host, now);
}

void LoginThrottle::RecordSuccess(const std::string& userName, const std::string& remoteAddress)
{
    pairs_.Erase(PairKey(userName, HostOfRemoteAddress(remoteAddress)));
}

} // namespace Veltrane::Applications::ServerHost
