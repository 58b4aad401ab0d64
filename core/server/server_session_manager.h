#pragma once

#include "core/server/server_session.h"
#include "core/server/udp_port_allocator.h"
#include "pal/diagnostics/non_copyable.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Veltrane::Core::Server::Session {

// Owns every session of the server and is the only way other threads reach
// one: by its session ID, under one mutex. Sessions enter only once
// authenticated. A session is never stopped (its thread joined) under the
// mutex or on the thread that handles requests: dropped sessions are
// stopped and destroyed on a thread of the manager's own.
class ServerSessionManager : private Pal::NonCopyable {
public:
    using TestUserName = std::function<bool(const std::string&)>;
    // Given a function that wakes a session while it opens, and an empty
    // one before that session goes.
    using WakeRegistration = std::function<void(std::function<void()>)>;

    ServerSessionManager();
    // Destroys every session still held.
    ~ServerSessionManager();

    void SetCallbacks(ServerSession::DropSessionFunction dropSessionFunction, ServerSession::RpcFunction rpcFunction,
                      IInitialAuthenticationCallbacksForRpc* authentication, IUserReportLoggingForRpc* reports);
    // Also lets sessions in again after DropAllSessions.
    void SetServerApplicationId(const Types::Identifiers::ServerApplicationID& serverApplicationID);
    // The bytes the documents of every session may hold together while
    // they are read and handled (one user's at most half of them, see
    // DocumentBudget), and the most sessions one user (the
    // account's name, without regard to case) may hold; a login past that
    // fails. Both apply from now on.
    void SetLimits(std::size_t documentBudget, std::size_t sessionsPerUser);

    // Opens a session over the accepted connection (on the calling thread,
    // outside the lock) and keeps it when its login succeeded. Failures of
    // the opening leave as exceptions, after the session was destroyed.
    // The opening counts from openingSince (the accept). registerWake, when
    // given, learns how to cut the opening short.
    void AcceptSession(Pal::Network::Socket&& socket, const Types::Network::UploadDownloadLimits& serverMaxima,
                       const boost::optional<Types::IO::ChannelType>& preferredChannelType,
                       const std::string& fallbackCertificatePem, const std::string& fallbackKeyPem,
                       std::chrono::steady_clock::time_point openingSince, const WakeRegistration& registerWake = {});
    // Wakes the sessions that have been opening for longer than the limit;
    // their opening then fails.
    void InterruptOpeningsOlderThan(std::chrono::steady_clock::duration limit);

    // Reports the logout (not for administrative clients), removes the
    // session and stops it on the manager's thread.
    void DropSession(const Types::Identifiers::SessionID& sessionID, IUserReportLoggingForRpc* reports);
    // Removes and stops every session, opening ones included, and keeps new
    // ones out until the next SetServerApplicationId; returns when they are
    // all stopped. No logout is reported.
    void DropAllSessions();

    // "Session not found: " and the ID unless the session is held.
    void FindSessionLocked(const Types::Identifiers::SessionID& sessionID) const;
    // The sessions whose user name passes the test, in map order.
    std::vector<Types::Identifiers::SessionID> FindSessionIDs(const TestUserName& test) const;
    Common::Rpc::MajorMinorVersion GetSoftwareVersion(const Types::Identifiers::SessionID& sessionID) const;
    std::int32_t GetUdpPortForAddress(const std::string& address);

    // The per-session operations; each fails with "Session not found: "
    // and the ID for a session not held.
    void StartTransfer(Transfer::ServerTransferRecord&& record);
    void AttachTcpTributary(const Types::Identifiers::SessionID& sessionID,
                            const Common::Channel::LegacyTributaryHeader& header, Pal::Network::Socket&& socket,
                            Transfer::ServerTransferMonitor::EndOfTransferCallback&& onEndOfTransfer,
                            const std::string& peerHost);
    void AttachUdpTributary(const Types::Identifiers::SessionID& sessionID,
                            const Common::Channel::LegacyTributaryHeader& header, Pal::Network::UdtSocket&& socket,
                            Transfer::ServerTransferMonitor::EndOfTransferCallback&& onEndOfTransfer,
                            const std::string& peerHost);
    void CancelTransfer(const Types::Identifiers::SessionID& sessionID, const Types::Identifiers::TransferID& transferID);
    void SetBandwidthLimit(const Types::Identifiers::SessionID& sessionID,
                           const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit);
    void SetTransferStatus(const Types::Identifiers::SessionID& sessionID, const Common::Channel::OverallStatus& status,
                           std::vector<Types::Job::PendingJobSnapshot>&& snapshots);
    std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset> GetFileEntries(
        const Types::Identifiers::SessionID& sessionID, std::int32_t count) const;
    void SetPendingDownloadFiles(const Types::Identifiers::SessionID& sessionID,
                                 std::vector<Types::IO::AbsoluteFileInformation>&& files);
    std::vector<Types::IO::AbsoluteFileInformation> TakePendingDownloadFiles(
        const Types::Identifiers::SessionID& sessionID);
    Common::Channel::OverallStatus GetOverallStatus(const Types::Identifiers::SessionID& sessionID,
                                                    std::vector<Common::Channel::DiskStatus>&& diskStatusList,
                                                    std::int32_t mountPointsVersion,
                                                    std::vector<Types::Job::PendingJobSnapshot>&& snapshots);
    // The caller's own session, or every session for an administrator;
    // administrative clients are left out.
    std::vector<Common::Channel::OverallStatus> GetOverallStatusOfSessions(
        const Types::Identifiers::SessionID& sessionID, const std::vector<Common::Channel::DiskStatus>& diskStatusList,
        std::int32_t mountPointsVersion) const;

    // How many sessions are held; for tests and the host's status.
    std::size_t GetSessionCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Veltrane::Core::Server::Session
