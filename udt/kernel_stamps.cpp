/*
 * Turns the system-clock stamp carried with a datagram into transport-clock time by adding a clock
 * difference read once at construction, so one object suits one short batch of receives.
 */
#include "udt/kernel_stamps.h"

#include "udt/ticker.h"

#include <time.h>

#include <algorithm>
#include <cstring>

namespace Udt {

UdtKernelStamps::UdtKernelStamps()
{
    timespec system{};
    ::clock_gettime(CLOCK_REALTIME, &system);
    now_ = Ticker::GetTicks();
    offset_ = now_ - (std::int64_t{system.tv_sec} * 1'000'000'000 + system.tv_nsec);
}

std::int64_t UdtKernelStamps::ArrivalOf(msghdr& message) const
{
    for (cmsghdr* control = CMSG_FIRSTHDR(&message); control != nullptr; control = CMSG_NXTHDR(&message, control)) {
        if (control->cmsg_level == SOL_SOCKET && control->cmsg_type == SCM_TIMESTAMPNS) {
            timespec stamp{};
            std::memcpy(&stamp, CMSG_DATA(control), sizeof(stamp));
            // With now_ 500 and offset_ -1000, a stamp of 1600 maps to 600 and is cut to 500.
            return std::min(now_, std::int64_t{stamp.tv_sec} * 1'000'000'000 + stamp.tv_nsec + offset_);
        }
    }
    return now_;
}

} // namespace Udt
