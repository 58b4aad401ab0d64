/*
 * Answers the server's configuration queries from a settings copy held in memory. The addresses,
 * certificate and key are fixed at construction and read without a lock, while whatever comes from
 * settings_ is read under mutex_, because SetConnectionConfiguration can replace it at run time.
 */
#include "apps/server-host/host_configuration.h"

#include <utility>

namespace Veltrane::Applications::ServerHost {

// Members are initialised in the order the class declares them, not the order written here.
// settings_ is declared last, so the listen addresses are copied out of the parameter before it is
// moved from; declaring it earlier would leave them empty.
HostConfiguration::HostConfiguration(ServerSettings settings, std::string settingsFile,
                                     std::vector<std::string> listenAddresses, std::string certificatePem,
                                     std::string privateKeyPem)
    : settingsFile_(std::move(settingsFile))
    , listenAddresses_(listenAddresses.empty() ? settings.listenAddresses : std::move(listenAddresses))
    , certificatePem_(std::move(certificatePem))
    , privateKeyPem_(std::move(privateKeyPem))
    , settings_(std::move(settings))
{
}

boost::optional<std::uint32_t> HostConfiguration::GetFileCreationMask()
{
    Pal::Threading::LockGuard lock(mutex_);
    return settings_.fileCreationMask;
}

std::int32_t HostConfiguration::GetTcpDataPort()
{
    Pal::Threading::LockGuard lock(mutex_);
    return settings_.dataPort;
}

// A fixed answer that no setting influences, so no lock is taken.
std::int32_t HostConfiguration::GetUdpDataPort()
{
    return 0;
}

std::int32_t HostConfiguration::GetControlPort()
{
    Pal::Threading::LockGuard lock(mutex_);
    return settings_.controlPort;
}

boost::optional<Core::Types::IO::ChannelType> HostConfiguration::GetPreferredChannelType()
{
    Pal::Threading::LockGuard lock(mutex_);
    return settings_.preferredChannelType;
}

Core::Types::Network::UploadDownloadLimits HostConfiguration::GetBandwidthMaxima()
{
    Pal::Threading::LockGuard lock(mutex_);
    return Core::Types::Network::UploadDownloadLimits(settings_.uploadMaximum, settings_.downloadMaximum);
}

bool HostConfiguration::IsTransferReportEnabled()
{
    Pal::Threading::LockGuard lock(mutex_);
    return settings_.transferReport;
}

std::vector<std::string> HostConfiguration::GetListenInterfaces()
{
    return listenAddresses_;
}

// Takes no lock itself, since GetPreferredChannelType does; locking here too would take mutex_
// twice on one thread.
Core::Types::Configuration::ConnectionConfiguration HostConfiguration::GetConnectionConfiguration()
{
    return Core::Types::Configuration::ConnectionConfiguration(GetPreferredChannelType());
}

void HostConfiguration::SetConnectionConfiguration(const Core::Types::Configuration::ConnectionConfiguration& value)
{
    // Held across the file write, so two callers cannot overwrite each other's change; readers
    // wait until the write is done.
    Pal::Threading::LockGuard lock(mutex_);
    // The changed copy is written before it is taken, so a write that throws leaves the settings
    // in memory as they were. It carries the file's own listen addresses, so those of the command
    // line are not written back.
    ServerSettings updated = settings_;
    updated.preferredChannelType = value.GetPreferredChannelType();
    WriteServerSettings(updated, settingsFile_);
    settings_ = std::move(updated);
}

std::string HostConfiguration::GetFallbackCertificatePem()
{
    return certificatePem_;
}

std::string HostConfiguration::GetFallbackPrivateKeyPem()
{
    return privateKeyPem_;
}

std::size_t HostConfiguration::GetDocumentMemoryBudget()
{
    Pal::Threading::LockGuard lock(mutex_);
    return settings_.documentBudget;
}

std::size_t HostConfiguration::GetSessionsPerUserMaximum()
{
    Pal::Threading::LockGuard lock(mutex_);
    return settings_.sessionsPerUser;
}

} // namespace Veltrane::Applications::ServerHost
