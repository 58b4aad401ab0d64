#pragma once

// The server's shared state, for the server core's own files only.

#include "core/common/channel/service_thread_pool.h"
#include "core/server/connection_workers.h"
#include "core/server/initial_authentication_callbacks.h"
#include "core/server/pending_connection_limits.h"
#include "core/server/receiving_claims.h"
#include "core/server/refusal_reports.h"
#include "core/server/segment_processor_registry.h"
#include "core/server/server_callbacks.h"
#include "core/server/server_main.h"
#include "core/server/server_main_rpc_handler_arguments.h"
#include "core/server/server_reports.h"
#include "core/server/server_session_manager.h"
#include "core/server/user_report_logging.h"
#include "core/types/configuration/connection_configuration.h"
#include "pal/network/network_interface.h"

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace Veltrane::Core::Server {

// A request handler: the response text, or a failure.
using RpcHandler = std::function<std::string(ServerMain::Impl&, const ServerMainRpcHandlerArguments&)>;

// Limits of connections that have not proved themselves yet.
struct PendingLimits {
    // A transfer has at most 16 tributaries.
    static constexpr std::size_t DataPerAddress = 16;
    static constexpr std::size_t DataOverall = 64;
    static constexpr std::size_t ControlPerAddress = 16;
    static constexpr std::size_t ControlOverall = 64;
    // Control connections past those wait for a place, holding a descriptor
    // each and no thread: an office of many users behind one address logs
    // in all at once.
    static constexpr std::size_t ControlWaitingPerAddress = 64;
    static constexpr std::size_t ControlWaitingOverall = 256;
};

// A refused control connection is traced at the normal level at most once
// in this time for its address.
constexpr std::chrono::minutes RefusalReportInterval{1};
// The longest wait of a listener, so that Stop is seen soon.
constexpr int ListenerWaitMilliseconds = 500;

struct ServerMain::Impl : Session::IInitialAuthenticationCallbacksForRpc, Session::IUserReportLoggingForRpc {
    Impl();
    ~Impl() override;

    ServerCallbacks callbacks;
    ServerReports reports{callbacks};
    // The listeners' only stop signal; tested after every wait.
    std::atomic<bool> running{false};
    std::vector<std::future<void>> listenerFutures; // the host's thread only
    bool isOpen = false;                            // the host's thread only
    Session::ServerSessionManager sessionManager;
    std::vector<Pal::Network::NetworkInterface> listenInterfaces;
    SegmentProcessorRegistry segmentProcessors;
    Transfer::ReceivingClaims receivingClaims;
    std::shared_ptr<PendingConnectionLimits> pendingControl;
    std::shared_ptr<PendingConnectionLimits> pendingData;
    RefusalReports controlRefusals{RefusalReportInterval};
    ConnectionWorkers openingWorkers;
    // How long a control connection has from its accept for its TLS
    // handshake and its first request, a wait for a place included: a
    // silent one gives up its place soon. The host's, read at Open before
    // the listeners start.
    std::chrono::milliseconds openingTimeLimit{DefaultOpeningTimeLimit};
    ConnectionWorkers headerWorkers;
    Common::Channel::ServiceThreadPool serializer{1, "ServerMain serializer"};
    std::promise<void> stopPromise;
    std::map<std::string, RpcHandler> rpcHandlers;
    std::weak_ptr<Impl> self;

    // Lifecycle (server_main.cpp).
    std::future<void> Open(const Types::Identifiers::ServerApplicationID& serverApplicationID);
    void Stop();
    void OnDropSessionAsync(const Types::Identifiers::SessionID& sessionID);
    bool RunSerialized(const std::function<bool()>& work);

    // The faces the sessions use.
    void AuthenticateUser(const Types::Identifiers::ServerApplicationID& serverApplicationID,
                          const boost::optional<Types::Identifiers::ClientApplicationID>& clientApplicationID,
                          const std::string& userName, const std::string& password,
                          Common::User::UserAccountData& account,
                          boost::optional<Types::Identifiers::ConnectionID>& connectionID,
                          std::vector<std::string>& shareNames, const std::string& remoteAddress) override;
    void AuthenticateUserAlternate(const Types::Identifiers::ServerApplicationID& serverApplicationID,
                                   const Types::Identifiers::ClientApplicationID& clientApplicationID,
                                   const std::string& userName, const Types::Identifiers::ConnectionID& connectionID,
                                   Common::User::UserAccountData& account, std::vector<std::string>& shareNames,
                                   const std::string& remoteAddress) override;
    void VerifySession(const Types::Identifiers::SessionID& sessionID) override;
    void ReportLoginSuccess(const std::string& userName, const Types::Identifiers::SessionID& sessionID,
                            const std::string& remoteAddress) override;
    void ReportLoginFailure(const std::string& userName, const std::string& remoteAddress,
                            const std::string& reason) override;
    void ReportLoginDone(const std::string& userName, const Types::Identifiers::SessionID& sessionID,
                         const std::string& remoteAddress) override;

    // Operations for the handlers (server_main.cpp).
    boost::optional<Types::Network::BandwidthBitsPerSecond> GetEffectiveUploadBandwidth(
        const boost::optional<Types::Network::BandwidthBitsPerSecond>& userMaximum,
        const boost::optional<Types::Network::BandwidthBitsPerSecond>& proposed) const;
    boost::optional<Types::Network::BandwidthBitsPerSecond> GetEffectiveDownloadBandwidth(
        const boost::optional<Types::Network::BandwidthBitsPerSecond>& userMaximum,
        const boost::optional<Types::Network::BandwidthBitsPerSecond>& proposed) const;
    // The share's processor, reporting finished files to the transfer report.
    std::shared_ptr<Common::Segments::ISegmentProcessor> GetSegmentProcessor(const std::string& share, bool simulated);
    // The end of a transfer's run, for its user report.
    Common::Channel::DataChannel::EndOfTransferCallback MakeEndOfTransferFunction();
    void KickOffAnyUsersNotInThisCollection(const std::vector<Common::User::UserAccountData>& accounts);
    Types::Configuration::ConnectionConfiguration GetConnectionConfiguration() const;

    // Dispatch (rpc_dispatch.cpp).
    void SetupControlChannelRpcCallbacks();
    void RegisterRpcHandlers();
    std::tuple<std::string, bool> OnRpcRequest(const std::string& requestText,
                                               const Types::Identifiers::SessionID& sessionID,
                                               const std::string& userName, const std::string& localEndPointAddress,
                                               const std::string& remoteEndPointAddress);
    std::tuple<std::string, bool> HandleRpcRequest(const ServerMainRpcHandlerArguments& arguments);

    // Listeners (server_listeners.cpp). The interfaces that get listeners,
    // each with its UDP data port, in list order.
    void UpdateListenInterfaces();
    // The listing of those interfaces with their ports, at trace level 3.
    void LogAvailableInterfaces();
    // Returns once every listener listens; fails when one cannot.
    void StartListeners();
};

// The interfaces that get listeners: every host interface that is up with
// an IPv4 address when none is configured; otherwise the loopback first,
// then each interface whose address is configured, each interface once.
std::vector<Pal::Network::NetworkInterface> ResolveListenInterfaces(
    const std::vector<std::string>& configuredAddresses,
    const std::vector<Pal::Network::NetworkInterface>& hostInterfaces);

} // namespace Veltrane::Core::Server
