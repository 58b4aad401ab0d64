#pragma once

#include <sys/socket.h>

#include <cstdint>

namespace Udt {

// The kernel stamps each arriving datagram with the system clock
// (SO_TIMESTAMPNS); one reading of both clocks per batch of receives maps
// those stamps onto the transport's clock.
class UdtKernelStamps {
public:
    // Reads both clocks.
    UdtKernelStamps();

    // When the message arrived, on the transport's clock (nanoseconds): its
    // stamp, never later than the present; the present when it has none.
    std::int64_t ArrivalOf(msghdr& message) const;

    std::int64_t Now() const { return now_; }

private:
    std::int64_t now_;
    std::int64_t offset_; // transport clock minus system clock
};

} // namespace Udt
