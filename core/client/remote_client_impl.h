#pragma once

// The state of a RemoteClient, shared by the files that implement its
// operations. Not for users of the client.

#include "core/client/control_channel_client.h"
#include "core/client/data_channel_client.h"
#include "core/client/remote_client.h"
#include "core/client/rpc_exchange.h"
#include "core/client/transfer_queue.h"
#include "core/common/rpc/version.h"
#include "core/types/network/upload_download_limits.h"
#include "pal/threading/annotated_mutex.h"

#include <boost/optional.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Veltrane::Core::Client {

// What the login reply said about the session; cleared by the close.
struct SessionValues {
    Types::Identifiers::ServerApplicationID serverID;
    Common::Rpc::MajorMinorVersion serverVersion;
    boost::optional<std::int32_t> operatingSystemType;
    boost::optional<std::int32_t> tcpDataPort;
    boost::optional<std::int32_t> udpDataPort;
    boost::optional<Types::IO::ChannelType> preferredChannelType;
    bool downloadsRequireConfirmation = false;
    // What the server's version allows, kept at login.
    bool legacyTributaryHeader = false; // older than 5.3: the 40-byte data header
    bool allSessionsStatus = false;     // newer than 5.6: the status of every session
    bool connectionPreferences = false; // newer than 6.5: connection preferences exchanged
    bool pushesDownloadStatus = false;  // newer than 6.0: a download's status pushed to the server
    std::string userName;
    // Not an administrator, and the one share "/".
    boost::optional<bool> lockedToHome;
    std::vector<std::string> shareNames;
    Types::Network::UploadDownloadLimits limits;
    // Set at the end of a successful open.
    bool open = false;

    // Open, and the login reply is in.
    bool IsConnected() const { return open && operatingSystemType.has_value(); }
    bool HasOnlyRootShare() const { return shareNames.size() == 1 && shareNames.front() == "/"; }
};

struct RemoteClient::Impl {
    Impl(const Types::Identifiers::ClientApplicationID& applicationID, bool simulatedIO,
         Types::IO::ChannelType defaultChannelType, const boost::optional<std::int32_t>& socketBufferSize,
         const boost::optional<std::int32_t>& udpMtu, const boost::optional<std::chrono::seconds>& controlTimeout)
        : clientID(Pal::Guid::NewGuid()),
          controlChannel(applicationID, controlTimeout),
          dataChannel(simulatedIO, defaultChannelType, socketBufferSize),
          maximumUdpSegmentSize(udpMtu)
    {
    }

    // Sends one request text through the control channel.
    auto Sender()
    {
        return [this](std::string&& text, const Pal::Guid& messageID) {
            return controlChannel.SendRequest(std::move(text), messageID);
        };
    }

    // One request through the control channel (rpc_exchange.h).
    template <typename Request, typename Response>
    std::unique_ptr<Response> Call(Request& request, std::string (*write)(const Request&),
                                   std::unique_ptr<Response> (*read)(const tinyxml2::XMLElement*))
    {
        return Detail::Exchange(Sender(), request, write, read);
    }
    template <typename Request>
    void CallIgnoringAnswer(Request& request, std::string (*write)(const Request&))
    {
        Detail::ExchangeIgnoringAnswer(Sender(), request, write);
    }

    SessionValues Session() const
    {
        Pal::Threading::LockGuard lock(mutex);
        return session;
    }
    bool IsConnected() const { return Session().IsConnected(); }

    // User error 4 or 5 unless the session offers the share (or, with
    // allowRoot, the share root "/" of a session not locked to it).
    static void CheckMountPoint(const SessionValues& session, const std::string& mountPoint, bool allowRoot);
    // "The current session does not have administrative privileges."
    void CheckAdministrativeSession() const;
    // The first queued jobs, as the status requests carry them.
    std::vector<Types::Job::PendingJobSnapshot> PendingJobSnapshots() const;

    Types::Identifiers::SessionID Login(const std::string& host, const std::string& user, const std::string& password,
                                        const boost::optional<Types::Identifiers::ConnectionID>& connectionID,
                                        const boost::optional<Types::IO::ChannelType>& channelType,
                                        Types::Configuration::ClientType clientType);
    void CloseSession();
    // The record of the transfer this session started last, for a status
    // in which the server shows none; none while that can still change.
    std::unique_ptr<Common::Channel::TransferStatusRecord> RecordTheServerLacks();
    // Sends cancelTransfer once for a transfer that ended at this end.
    void CancelAtServerOnce(const Types::Identifiers::TransferID& transferID);

    const Pal::Guid clientID;
    Detail::ControlChannelClient controlChannel;
    Detail::DataChannelClient dataChannel;
    TransferQueue queue;

    // Held only to read or replace the values it guards, never around a
    // call to the channels.
    mutable Pal::Threading::Mutex mutex;
    SessionValues session GUARDED_BY(mutex);
    boost::optional<Types::Network::BandwidthBitsPerSecond> dynamicBandwidth GUARDED_BY(mutex);
    boost::optional<std::int32_t> maximumUdpSegmentSize GUARDED_BY(mutex);
    // The transfer already cancelled at the server: by a cancel, or after
    // it ended at this end while the server waited on.
    boost::optional<Types::Identifiers::TransferID> cancelledAfterLocalFailure GUARDED_BY(mutex);
    // The transfer that Upload or Download started last in this session.
    struct StartedTransfer {
        Types::Identifiers::TransferID transferID;
        std::uint32_t dataTransferDirection = 0;
        // Since when this end has completed sending while the server showed
        // no record of the transfer.
        boost::optional<std::chrono::steady_clock::time_point> sentButUnseenSince;
    };
    boost::optional<StartedTransfer> startedTransfer GUARDED_BY(mutex);
};

} // namespace Veltrane::Core::Client
