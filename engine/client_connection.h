#pragma once

#include "core/common/channel/overall_status.h"
#include "core/common/rpc/version.h"
#include "core/types/configuration/client_type.h"
#include "core/types/identifiers.h"
#include "core/types/io/channel_type.h"
#include "core/types/network/bandwidth_bits_per_second.h"
#include "pal/system/guid.h"

#include <boost/optional.hpp>

#include <chrono>
#include <cstdint>
#include <future>
#include <string>

namespace Veltrane::Engine {

// A client's connection: what the last login said about the session, and
// the operations that open and close it. The getters answer at once on the
// caller's thread; the Async operations run on the client's strand and
// each has a synchronous twin that waits for it.
class IClientConnection {
public:
    virtual ~IClientConnection() = default;

    virtual boost::optional<Core::Types::Identifiers::ServerApplicationID> GetVeltraneID() const = 0;
    virtual boost::optional<Core::Types::Identifiers::ConnectionID> GetConnectionID() const = 0;
    virtual boost::optional<Core::Types::Identifiers::SessionID> GetSessionID() const = 0;
    virtual boost::optional<Core::Types::IO::ChannelType> GetChannelType() const = 0;
    virtual boost::optional<Core::Types::Network::BandwidthBitsPerSecond> GetUploadBandwidthLimit() const = 0;
    virtual boost::optional<Core::Types::Network::BandwidthBitsPerSecond> GetDownloadBandwidthLimit() const = 0;
    virtual std::string GetHostName() const = 0;
    // A Core::Types::Configuration::OperatingSystemType.
    virtual std::int32_t GetOperatingSystemType() const = 0;
    virtual boost::optional<Core::Common::Rpc::MajorMinorVersion> GetServerSoftwareVersion() const = 0;
    virtual std::string GetUserName() const = 0;

    // A lost control channel is reconnected first; the loss of the channel
    // during the request is a ControlChannelOfflineException.
    virtual std::future<boost::optional<Core::Common::Channel::OverallStatus>> GetOverallStatusAsync() = 0;
    boost::optional<Core::Common::Channel::OverallStatus> GetOverallStatus() { return GetOverallStatusAsync().get(); }

    virtual boost::optional<std::chrono::seconds> GetTimeout() const = 0;
    virtual bool IsTryingToReconnect() const = 0;
    virtual const Pal::Guid& GetClientID() const = 0;

    // Close an open session first, then log in; failures arrive unchanged.
    virtual std::future<Core::Types::Identifiers::SessionID> OpenAsync(
        const std::string& host, const std::string& userName, const std::string& password,
        const boost::optional<Core::Types::IO::ChannelType>& channelType,
        Core::Types::Configuration::ClientType clientType) = 0;
    Core::Types::Identifiers::SessionID Open(const std::string& host, const std::string& userName,
                                             const std::string& password,
                                             const boost::optional<Core::Types::IO::ChannelType>& channelType,
                                             Core::Types::Configuration::ClientType clientType)
    {
        return OpenAsync(host, userName, password, channelType, clientType).get();
    }
    virtual std::future<Core::Types::Identifiers::SessionID> OpenByConnectionIDAsync(
        const std::string& host, const std::string& userName,
        const Core::Types::Identifiers::ConnectionID& connectionID,
        const boost::optional<Core::Types::IO::ChannelType>& channelType,
        Core::Types::Configuration::ClientType clientType) = 0;
    Core::Types::Identifiers::SessionID OpenByConnectionID(
        const std::string& host, const std::string& userName,
        const Core::Types::Identifiers::ConnectionID& connectionID,
        const boost::optional<Core::Types::IO::ChannelType>& channelType,
        Core::Types::Configuration::ClientType clientType)
    {
        return OpenByConnectionIDAsync(host, userName, connectionID, channelType, clientType).get();
    }
    virtual std::future<void> CloseAsync() = 0;
    void Close() { CloseAsync().get(); }
    virtual bool IsClosed() const = 0;
};

} // namespace Veltrane::Engine
