/*
 * Reads the first bytes of a data connection over TCP or UDT without letting a silent peer hold
 * the thread. ReceiveTributaryHeader asks for a number of bytes at a time, and the function given
 * to it loops until it has them all. Each round first checks for a stop and the deadline, then
 * waits briefly. The deadline is a fixed point in time shared by all those reads, so a peer
 * sending byte by byte gains no extra time.
 */
#include "core/server/data_connection_header.h"

#include "pal/diagnostics/exception.h"
#include "pal/network/network_error.h"
#include "pal/network/socket.h"
#include "pal/network/udt_socket.h"

#include <algorithm>

namespace Veltrane::Core::Server {

namespace {

using Clock = std::chrono::steady_clock;

// The longest single wait, so that a stop is seen soon.
constexpr std::chrono::milliseconds WaitSlice{500};

// The stop is tested first, so it is the failure reported when the deadline has passed as well.
void CheckStillWaiting(Clock::time_point deadline, const std::atomic<bool>& running)
{
    if (!running)
        Pal::ThrowRuntimeException("The server is stopping.");
    if (Clock::now() >= deadline)
        Pal::ThrowRuntimeException("No data connection header within 30 seconds.");
}

[[noreturn]] void ThrowClosed()
{
    Pal::ThrowRuntimeException("The data connection closed before its header was complete.");
}

// These codes mean only that no data came this time; the read loop then goes round again, back
// through the deadline check.
bool IsRetry(const Pal::Network::NetworkError& error)
{
    return error.GetCode() == Pal::Network::NetworkErrorCode::WouldBlock ||
           error.GetCode() == Pal::Network::NetworkErrorCode::Interrupted ||
           error.GetCode() == Pal::Network::NetworkErrorCode::Timeout;
}

} // namespace

Common::Channel::LegacyTributaryHeader ReadDataConnectionHeader(Pal::Network::Socket& socket,
                                                                Clock::time_point deadline,
                                                                const std::atomic<bool>& running)
{
    return Common::Channel::ReceiveTributaryHeader([&](void* buffer, int length) {
        char* bytes = static_cast<char*>(buffer);
        int done = 0;
        while (done < length) {
            CheckStillWaiting(deadline, running);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // Waits for the time left, at most 500 ms: with 20 s left it waits 500, with 200 ms
            // left 200. Less than a millisecond is cut to 0, and a deadline passed since the check
            // gives a negative number; both become 1.
            if (!socket.Poll(static_cast<int>(std::max<std::int64_t>(1, std::min(left, WaitSlice).count())), 0))
                continue;
            Pal::Network::NetworkError error;
            const int count = socket.Read(bytes + done, length - done, &error);
            // A read of 0 bytes means the peer has closed its side, so the rest of the header
            // cannot come.
            if (count == 0)
                ThrowClosed();
            if (count < 0) {
                if (IsRetry(error))
                    continue;
                Pal::ThrowRuntimeException("Data connection header read failed: " + error.GetText());
            }
            // The bytes may arrive in pieces: after 3 of 8, the next read asks for 5 and stores
            // them behind the first 3.
            done += count;
        }
    });
}

Common::Channel::LegacyTributaryHeader ReadDataConnectionHeader(Pal::Network::UdtSocket& socket,
                                                                Clock::time_point deadline,
                                                                const std::atomic<bool>& running)
{
    // There is no poll in this loop, so the time-out is what brings a waiting receive back to the
    // check.
    socket.SetReceiveTimeout(1);
    return Common::Channel::ReceiveTributaryHeader([&](void* buffer, int length) {
        char* bytes = static_cast<char*>(buffer);
        int done = 0;
        while (done < length) {
            CheckStillWaiting(deadline, running);
            Pal::Network::NetworkError error;
            const int count = socket.Receive(bytes + done, length - done, &error);
            if (count < 0)
                Pal::ThrowRuntimeException("Cannot read UDP data.");
            // A count of 0 is not taken as a close here: it adds nothing, and the loop tries again
            // until the deadline.
            done += count;
        }
    });
}

} // namespace Veltrane::Core::Server
