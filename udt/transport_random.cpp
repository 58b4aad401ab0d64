/*
 * Draws random bytes from the kernel until the buffer is full, and masks four of them into
 * non-negative sequence numbers.
 */
#include "udt/transport_random.h"

#include "udt/exception.h"

#include <sys/random.h>

#include <cerrno>

namespace Udt::TransportRandom {

void Fill(void* buffer, std::size_t length)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        const ssize_t got = ::getrandom(bytes, length, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw UdtException(UdtErrorCode::SystemResource, errno);
        }
        // A call may deliver fewer bytes than asked, so the next one continues behind them.
        bytes += got;
        length -= static_cast<std::size_t>(got);
    }
}

std::int32_t NextSequence()
{
    std::uint32_t value = 0;
    Fill(&value, sizeof(value));
    return static_cast<std::int32_t>(value & 0x7FFFFFFFu);
}

} // namespace Udt::TransportRandom
