#pragma once

#include "apps/server-host/settings.h"
#include "core/server/server_configuration_callback.h"
#include "pal/threading/annotated_mutex.h"

namespace Veltrane::Applications::ServerHost {

// The server's configuration from the settings file. The listen addresses
// of the command line, when given, stand in for the file's; a preferred
// channel type that an administrator sets is written back to the file.
// The fallback certificate and key are the state folder's. Safe for
// concurrent calls.
class HostConfiguration : public Core::Server::IServerConfigurationCallback {
public:
    HostConfiguration(ServerSettings settings, std::string settingsFile, std::vector<std::string> listenAddresses,
                      std::string certificatePem, std::string privateKeyPem);

    boost::optional<std::uint32_t> GetFileCreationMask() override;
    std::int32_t GetTcpDataPort() override;
    std::int32_t GetUdpDataPort() override;
    std::int32_t GetControlPort() override;
    boost::optional<Core::Types::IO::ChannelType> GetPreferredChannelType() override;
    Core::Types::Network::UploadDownloadLimits GetBandwidthMaxima() override;
    bool IsTransferReportEnabled() override;
    std::vector<std::string> GetListenInterfaces() override;
    Core::Types::Configuration::ConnectionConfiguration GetConnectionConfiguration() override;
    void SetConnectionConfiguration(const Core::Types::Configuration::ConnectionConfiguration& configuration) override;
    std::string GetFallbackCertificatePem() override;
    std::string GetFallbackPrivateKeyPem() override;
    std::size_t GetDocumentMemoryBudget() override;
    std::size_t GetSessionsPerUserMaximum() override;

private:
    const std::string settingsFile_;
    const std::vector<std::string> listenAddresses_;
    const std::string certificatePem_;
    const std::string privateKeyPem_;
    Pal::Threading::Mutex mutex_;
    ServerSettings settings_ GUARDED_BY(mutex_);
};

} // namespace Veltrane::Applications::ServerHost
