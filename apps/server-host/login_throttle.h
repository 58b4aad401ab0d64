#pragma once

#include <chrono>
#include <map>
#include <string>

namespace Veltrane::Applications::ServerHost {

// Slows down password guessing: after three failed logins in a row of one
// user from one address (its host, whatever the port), further logins of
// that pair are refused for 1 second, doubling with each further failure
// up to a minute. A success, or 15 minutes without a failure, clears the
// pair. The time is an argument, so the rule is tested without waiting.
// Not locked: its owner serialises the calls.
class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    // How long logins of the pair stay refused; zero when they are not.
    Clock::duration Delay(const std::string& userName, const std::string& remoteAddress, Clock::time_point now) const;
    void RecordFailure(const std::string& userName, const std::string& remoteAddress, Clock::time_point now);
    void RecordSuccess(const std::string& userName, const std::string& remoteAddress);
    std::size_t Count() const { return pairs_.size(); }

private:
    struct Failures {
        int count = 0;
        Clock::time_point last;
        Clock::time_point refusedUntil;
    };
    static std::string Key(const std::string& userName, const std::string& remoteAddress);
    void Forget(Clock::time_point now);

    std::map<std::string, Failures> pairs_;
};

} // namespace Veltrane::Applications::ServerHost
