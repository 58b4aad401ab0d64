#pragma once

#include <chrono>
#include <map>
#include <string>

namespace Veltrane::Applications::ServerHost {

// Slows down password guessing: after three failed logins in a row of one
// user from one address (its host, whatever the port), further logins of
// that pair are refused for 1 second, doubling with each further failure
// up to a minute. A success, or 15 minutes without a failure, clears the
// pair. The address itself is counted too, whatever the names: after ten
// failures from it, each within 15 minutes of the one before, every login
// from it is refused by the same rule, so that trying name after name is
// slowed as well. A success does not clear the address: one known account
// must not let it guess on.
// Each table keeps a bounded number of entries; when one is full, a new
// entry takes the place of one with the fewest failures, so that a flood
// of new names or addresses never pushes out those it floods past. The
// time is an argument, so the rule is tested without waiting. Not locked:
// its owner serialises the calls.
class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    // How long logins of the pair stay refused, for the pair's failures or
    // its address's; zero when they are not.
    Clock::duration Delay(const std::string& userName, const std::string& remoteAddress, Clock::time_point now) const;
    void RecordFailure(const std::string& userName, const std::string& remoteAddress, Clock::time_point now);
    void RecordSuccess(const std::string& userName, const std::string& remoteAddress);
    // The pairs kept.
    std::size_t Count() const { return pairs_.Size(); }

private:
    // Failures per key, each within 15 minutes of the one before, refused
    // for a while from freeFailures on.
    class FailureTable {
    public:
        explicit FailureTable(int freeFailures) : freeFailures_(freeFailures) {}
        Clock::duration Delay(const std::string& key, Clock::time_point now) const;
        void RecordFailure(const std::string& key, Clock::time_point now);
        void Erase(const std::string& key) { entries_.erase(key); }
        std::size_t Size() const { return entries_.size(); }

    private:
        struct Failures {
            int count = 0;
            Clock::time_point last;
            Clock::time_point refusedUntil;
        };
        void MakeRoom(Clock::time_point now);

        const int freeFailures_;
        std::map<std::string, Failures> entries_;
    };

    static std::string PairKey(const std::string& userName, const std::string& host);

    FailureTable pairs_{3};
    FailureTable addresses_{10};
};

} // namespace Veltrane::Applications::ServerHost
