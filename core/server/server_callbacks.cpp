/*
 * Keeps the pointers to the host's objects and passes server calls on to them. Each pointer is
 * atomic, so setting and reading one needs no lock; the mutex guards only the two values copied
 * from the configuration object. Ports are asked from the host at each call, whereas the maxima
 * and the report switch come from those copies.
 */
#include "core/server/server_callbacks.h"

#include "pal/diagnostics/exception.h"

namespace Veltrane::Core::Server {

namespace {

template <typename Callback>
Callback& Checked(const std::atomic<Callback*>& pointer, const char* message)
{
    // Loaded once, so that the test and the use see the same pointer even if a setter runs in
    // between.
    Callback* callback = pointer.load();
    if (callback == nullptr)
        Pal::ThrowRuntimeException(message);
    return *callback;
}

std::int32_t OrDefault(std::int32_t port, std::int32_t defaultPort)
{
    // Only 0 selects the default; any other number, even a negative one, passes unchanged.
    return port == 0 ? defaultPort : port;
}

} // namespace

void ServerCallbacks::SetConfiguration(IServerConfigurationCallback* callback)
{
    configuration_ = callback;
    // With null, the maxima and the report switch keep the values read last.
    if (callback == nullptr)
        return;
    // Both values are fetched before the lock is taken, so no host code runs while the mutex is
    // held, then stored together.
    const Types::Network::UploadDownloadLimits maxima = callback->GetBandwidthMaxima();
    const bool enabled = callback->IsTransferReportEnabled();
    Pal::Threading::LockGuard lock(valuesMutex_);
    serverMaxima_ = maxima;
    transferReportEnabled_ = enabled;
}

void ServerCallbacks::SetUserManagement(IServerUserManagementCallback* callback)
{
    userManagement_ = callback;
}

void ServerCallbacks::SetDiskOperations(IServerDiskOperationsCallback* callback)
{
    diskOperations_ = callback;
}

void ServerCallbacks::SetTransferReport(IServerTransferReportCallback* callback)
{
    transferReport_ = callback;
}

void ServerCallbacks::SetUserReport(IServerUserReportCallback* callback)
{
    userReport_ = callback;
}

IServerConfigurationCallback& ServerCallbacks::Configuration() const
{
    return Checked(configuration_, "The configuration callback has not been set");
}

IServerUserManagementCallback& ServerCallbacks::UserManagement() const
{
    return Checked(userManagement_, "The user management callback has not been set");
}

IServerDiskOperationsCallback& ServerCallbacks::DiskOperations() const
{
    return Checked(diskOperations_, "The disk operations callback has not been set");
}

IServerTransferReportCallback& ServerCallbacks::TransferReport() const
{
    return Checked(transferReport_, "The transfer report callback has not been set");
}

IServerUserReportCallback& ServerCallbacks::UserReport() const
{
    return Checked(userReport_, "The user report callback has not been set");
}

std::int32_t ServerCallbacks::GetControlPort() const
{
    // A configured 0 gives 30303 and 8080 stays 8080. The default does not stand in for a missing
    // configuration object, which still throws.
    return OrDefault(Configuration().GetControlPort(), 30303);
}

std::int32_t ServerCallbacks::GetTcpDataPort() const
{
    return OrDefault(Configuration().GetTcpDataPort(), 30304);
}

std::int32_t ServerCallbacks::GetUdpDataPort() const
{
    return OrDefault(Configuration().GetUdpDataPort(), 5001);
}

Types::Network::UploadDownloadLimits ServerCallbacks::GetServerMaxima() const
{
    Pal::Threading::LockGuard lock(valuesMutex_);
    return serverMaxima_;
}

bool ServerCallbacks::AuthenticateUser(const Types::Identifiers::ServerApplicationID& serverApplicationID,
                                       const boost::optional<Types::Identifiers::ClientApplicationID>& clientApplicationID,
                                       const std::string& userName, const std::string& password,
                                       Common::User::UserAccountData& account,
                                       boost::optional<Types::Identifiers::ConnectionID>& connectionID,
                          const std::string& remoteAddress) const
{
    // GetServerMaxima returns a copy and has released the mutex before the host is called, so a
    // slow login does not block readers of the maxima.
    return UserManagement().AuthenticateUser(serverApplicationID, clientApplicationID, userName, password,
                                             GetServerMaxima(), account, connectionID, remoteAddress);
}

bool ServerCallbacks::ShouldWriteTransferReport() const
{
    // Reads the pointer directly instead of through UserReport(), so a missing object means false
    // and not an exception.
    if (userReport_.load() == nullptr)
        return false;
    Pal::Threading::LockGuard lock(valuesMutex_);
    return transferReportEnabled_;
}

} // namespace Veltrane::Core::Server
