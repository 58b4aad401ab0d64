#include "apps/server-host/login_throttle.h"

#include "apps/server-host/remote_address.h"
#include "pal/text/string_utils.h"

#include <algorithm>

namespace Veltrane::Applications::ServerHost {

namespace {

constexpr int FreeFailures = 3;
constexpr auto LongestDelay = std::chrono::seconds(60);
constexpr auto Memory = std::chrono::minutes(15);
// More pairs than this and the forgotten ones are dropped, then the oldest.
constexpr std::size_t MostPairs = 10000;

} // namespace

std::string LoginThrottle::Key(const std::string& userName, const std::string& remoteAddress)
{
    return Pal::StringUtils::ToLower(userName) + '\n' + HostOfRemoteAddress(remoteAddress);
}

LoginThrottle::Clock::duration LoginThrottle::Delay(const std::string& userName, const std::string& remoteAddress,
                                                    Clock::time_point now) const
{
    const auto found = pairs_.find(Key(userName, remoteAddress));
    if (found == pairs_.end() || found->second.refusedUntil <= now)
        return Clock::duration::zero();
    return found->second.refusedUntil - now;
}

void LoginThrottle::RecordFailure(const std::string& userName, const std::string& remoteAddress,
                                  Clock::time_point now)
{
    Forget(now);
    Failures& failures = pairs_[Key(userName, remoteAddress)];
    if (failures.count > 0 && now - failures.last > Memory)
        failures = Failures();
    ++failures.count;
    failures.last = now;
    if (failures.count >= FreeFailures) {
        const int doublings = std::min(failures.count - FreeFailures, 6);
        failures.refusedUntil = now + std::min<Clock::duration>(std::chrono::seconds(1 << doublings), LongestDelay);
    }
}

void LoginThrottle::RecordSuccess(const std::string& userName, const std::string& remoteAddress)
{
    pairs_.erase(Key(userName, remoteAddress));
}

void LoginThrottle::Forget(Clock::time_point now)
{
    if (pairs_.size() < MostPairs)
        return;
    for (auto it = pairs_.begin(); it != pairs_.end();)
        it = now - it->second.last > Memory && it->second.refusedUntil <= now ? pairs_.erase(it) : std::next(it);
    while (pairs_.size() >= MostPairs) {
        auto oldest = std::min_element(pairs_.begin(), pairs_.end(),
                                       [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
        pairs_.erase(oldest);
    }
}

} // namespace Veltrane::Applications::ServerHost
