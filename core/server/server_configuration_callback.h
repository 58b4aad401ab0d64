#pragma once

#include "core/types/configuration/connection_configuration.h"
#include "core/types/io/channel_type.h"
#include "core/types/network/upload_download_limits.h"

#include <boost/optional.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Veltrane::Core::Server {

constexpr std::size_t DefaultDocumentMemoryBudget = 512 * 1024 * 1024;
constexpr std::size_t DefaultSessionsPerUser = 64;
constexpr std::chrono::seconds DefaultOpeningTimeLimit{10};

// The host's settings for the server. The host owns the object, which must
// outlive the server, and every operation may be called from several server
// threads at once; none may call back into the server.
class IServerConfigurationCallback {
public:
    virtual ~IServerConfigurationCallback() = default;

    // Applied to the process when the server opens.
    virtual boost::optional<std::uint32_t> GetFileCreationMask() = 0;
    // 0 means 30304.
    virtual std::int32_t GetTcpDataPort() = 0;
    // Not used by the server core: UDP ports are allocated per address.
    virtual std::int32_t GetUdpDataPort() = 0;
    // 0 means 30303.
    virtual std::int32_t GetControlPort() = 0;
    // Asked for each accepted control connection and sent to its client.
    virtual boost::optional<Types::IO::ChannelType> GetPreferredChannelType() = 0;
    // Read once, when the object is handed to the server.
    virtual Types::Network::UploadDownloadLimits GetBandwidthMaxima() = 0;
    virtual bool IsTransferReportEnabled() = 0;
    // Dotted IPv4 addresses of the interfaces to listen on; empty for every
    // interface that is up. Texts that name no interface are skipped.
    virtual std::vector<std::string> GetListenInterfaces() = 0;
    virtual Types::Configuration::ConnectionConfiguration GetConnectionConfiguration() = 0;
    virtual void SetConnectionConfiguration(const Types::Configuration::ConnectionConfiguration& configuration) = 0;
    // The TLS certificate and RSA private key, PEM text, used when the
    // files "veltrane.crt" and "veltrane.key" are not in the machine-wide
    // application data folder. Empty when the host has none.
    virtual std::string GetFallbackCertificatePem() = 0;
    virtual std::string GetFallbackPrivateKeyPem() = 0;
    // Read when the server opens. The bytes that the request documents of
    // every session together may hold while they are read and handled; a
    // document that would pass it ends its connection.
    virtual std::size_t GetDocumentMemoryBudget() { return DefaultDocumentMemoryBudget; }
    // Read when the server opens. The most sessions one user may hold.
    virtual std::size_t GetSessionsPerUserMaximum() { return DefaultSessionsPerUser; }
    // Read when the server opens. How long an accepted control connection
    // has for its TLS handshake and its first request before it gives up
    // its place.
    virtual std::chrono::milliseconds GetOpeningTimeLimit() { return DefaultOpeningTimeLimit; }
};

} // namespace Veltrane::Core::Server
