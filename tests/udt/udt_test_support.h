#pragma once

// Small helpers of the transport's tests and benchmark.

#include "udt/clock.h"
#include "udt/udt.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>

namespace UdtTest {

// 127.0.0.1 at the port (0: any).
inline sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The address a transport socket is bound to, and its port.
inline sockaddr_in LocalAddress(int id)
{
    sockaddr_in local{};
    int length = sizeof(local);
    UDT::getsockname(id, reinterpret_cast<sockaddr*>(&local), &length);
    return local;
}

inline int LocalPort(int id)
{
    return ntohs(LocalAddress(id).sin_port);
}

inline const sockaddr* AsAddress(const sockaddr_in& address)
{
    return reinterpret_cast<const sockaddr*>(&address);
}

// The transport's clock, stopped at the steady clock's present and moved
// by the test. One clock for the whole process, never destroyed, as the
// transport threads of earlier tests may still read it while a test runs
// and after it ends; before it hands back it catches up with the steady
// clock, so that time does not run backwards for those threads.
class StoppedClock {
public:
    StoppedClock() : scope_(StoppedAtPresent()) {}
    ~StoppedClock() { Clock().SetTicks(std::max(Clock().GetTicks(), Udt::UdtClock::Steady().GetTicks())); }
    StoppedClock(const StoppedClock&) = delete;
    StoppedClock& operator=(const StoppedClock&) = delete;

    void AdvanceNanoseconds(std::int64_t nanoseconds) { Clock().AdvanceNanoseconds(nanoseconds); }
    void AdvanceMicroseconds(std::int64_t microseconds) { Clock().AdvanceMicroseconds(microseconds); }
    void AdvanceMilliseconds(std::int64_t milliseconds) { Clock().AdvanceMilliseconds(milliseconds); }

private:
    static Udt::UdtManualClock& Clock()
    {
        static Udt::UdtManualClock* const clock = new Udt::UdtManualClock;
        return *clock;
    }

    static Udt::UdtManualClock& StoppedAtPresent()
    {
        Clock().SetTicks(Udt::UdtClock::Steady().GetTicks());
        return Clock();
    }

    Udt::UdtClockOverride scope_;
};

} // namespace UdtTest
