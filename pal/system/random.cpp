/*
 * Draws numbers from the C library's random() and secure bytes from getrandom. NextUInt16 and
 * NextByte scale NextDouble, which seeds the shared generator before drawing.
 */
#include "pal/system/random.h"

#include "pal/diagnostics/exception.h"
#include "pal/system/system_info.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include <sys/random.h>

namespace Pal::Random {

namespace {

std::once_flag seeded;

void SeedOnce()
{
    // If FillSecureBytes throws, call_once leaves the flag unset and the next draw tries again.
    std::call_once(seeded, [] {
        unsigned int seed = 0;
        FillSecureBytes(&seed, sizeof seed);
        ::srandom(seed);
    });
}

} // namespace

double NextDouble()
{
    SeedOnce();
    return static_cast<double>(::random()) / 2147483647.0;
}

std::uint16_t NextUInt16()
{
    // The cast truncates, so 65535 comes out only when NextDouble returns exactly 1.0.
    return static_cast<std::uint16_t>(NextDouble() * 65535.0);
}

std::uint8_t NextByte()
{
    return static_cast<std::uint8_t>(NextDouble() * 255.0);
}

void FillSecureBytes(void* buffer, std::size_t length)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        const ssize_t got = ::getrandom(bytes, length, 0);
        if (got < 0) {
            const int error = errno;
            if (error == EINTR)
                continue;
            auto message = MessageStream();
            message << "Could not read " << length << " random bytes from the kernel: " << System::ErrorText(error);
            ThrowRuntimeException(message);
        }
        // getrandom may deliver fewer bytes than asked for; the loop goes on with the rest.
        bytes += got;
        length -= static_cast<std::size_t>(got);
    }
}

} // namespace Pal::Random
