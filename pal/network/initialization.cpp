/*
 * Starts the cryptography and network layers on the first Initialize and stops them, in reverse
 * order, on the last matching Uninitialize, counting uses under a mutex. InitializationScope ties
 * such a pair to its lifetime. The network layer keeps its own atomic count, which can be read
 * without the mutex.
 */
#include "pal/network/initialization.h"

#include "pal/cryptography/library.h"
#include "pal/network/openssl_library.h"
#include "pal/network/transport_lifecycle.h"
#include "pal/threading/annotated_mutex.h"

#include <atomic>
#include <csignal>
#include <cstdint>

namespace Pal {

namespace {

Pal::Threading::Mutex startupMutex;
std::uint32_t platformUseCount GUARDED_BY(startupMutex) = 0;
std::atomic<std::int32_t> networkUseCount{0};

} // namespace

void Initialize(const boost::optional<int>& setting)
{
    Pal::Threading::LockGuard lock(startupMutex);
    if (platformUseCount == 0) {
        // Writing to a socket closed by the peer raises SIGPIPE, which by default ends the
        // process; ignored, the write fails with EPIPE instead.
        std::signal(SIGPIPE, SIG_IGN);
        Pal::Cryptography::Initialize();
        Pal::Network::Initialize();
        if (setting)
            Pal::Network::SetTransportGlobalOption(*setting);
    }
    // Reached only when the steps above did not throw, so after a failure the next call runs them
    // again.
    ++platformUseCount;
}

void Uninitialize() noexcept
{
    Pal::Threading::LockGuard lock(startupMutex);
    if (platformUseCount == 0)
        return;
    if (--platformUseCount != 0)
        return;
    try {
        Pal::Network::Shutdown();
    } catch (...) {
    }
    // A separate try, so a failure in the network shutdown does not skip this one.
    try {
        Pal::Cryptography::Shutdown();
    } catch (...) {
    }
}

InitializationScope::InitializationScope(const boost::optional<int>& setting)
{
    Initialize(setting);
}

InitializationScope::~InitializationScope()
{
    Uninitialize();
}

namespace Network {

void Initialize()
{
    StartTransport();
    try {
        InitializeOpenSsl();
    } catch (...) {
        // The transport is already running at this point, so it is stopped before the exception
        // goes on.
        StopTransport();
        throw;
    }
    ++networkUseCount;
}

void Shutdown()
{
    ShutdownOpenSsl();
    StopTransport();
    --networkUseCount;
}

bool IsInitialized()
{
    return networkUseCount.load() > 0;
}

} // namespace Network
} // namespace Pal
