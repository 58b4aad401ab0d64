#pragma once

#include "core/common/channel/disk_status.h"
#include "core/common/channel/overall_status.h"
#include "core/server/server_session_info.h"
#include "core/server/server_transfer_monitor.h"
#include "core/types/identifiers.h"
#include "core/types/io/absolute_file_information.h"
#include "core/types/io/channel_type.h"
#include "core/types/job/pending_job_snapshot.h"
#include "core/types/network/upload_download_limits.h"
#include "pal/diagnostics/non_copyable.h"
#include "pal/time/date_time_offset.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace Pal::Network {
class Socket;
class UdtSocket;
} // namespace Pal::Network

namespace Veltrane::Core::Server::Session {

class DocumentBudget;
class IInitialAuthenticationCallbacksForRpc;
class IUserReportLoggingForRpc;

// The server's end of one control channel. Open wraps the accepted socket in
// TLS and reads the first request: a session check is answered and the
// connection closed; a login that succeeds starts the session's own thread,
// which reads one request after another, has each handled by the request
// function and writes the answer back, until "closeController", a failed
// read or write (the 60-second receive time-out included) or a stop. The
// thread then asks for its own drop. Everything other threads touch goes
// through the session manager, under its lock.
class ServerSession : private Pal::NonCopyable {
public:
    // (request text, session ID, user name, local address, remote address)
    // -> (response text, close flag).
    using RpcFunction = std::function<std::tuple<std::string, bool>(const std::string&, const Types::Identifiers::SessionID&,
                                                                    const std::string&, const std::string&,
                                                                    const std::string&)>;
    using DropSessionFunction = std::function<void(const Types::Identifiers::SessionID&)>;

    // What the server gives each new session.
    struct Settings {
        Types::Identifiers::ServerApplicationID serverApplicationID;
        // The UDP data port of the server address the client reached.
        std::int32_t udpPort = 0;
        // The server-wide maxima as they were at accept time.
        Types::Network::UploadDownloadLimits serverMaxima;
        boost::optional<Types::IO::ChannelType> preferredChannelType;
        // Used when the certificate files are missing.
        std::string fallbackCertificatePem;
        std::string fallbackKeyPem;
        // Shared by every session: what the requests being read and handled
        // may hold together. None: no budget.
        std::shared_ptr<DocumentBudget> documentBudget;
        // Asked with the account's name once a login succeeded, before the
        // client hears of it; it fails to refuse the login.
        std::function<void(const std::string&)> admitUser;
    };

    ServerSession(RpcFunction rpcFunction, DropSessionFunction dropSessionFunction, Settings settings);
    // Stops the session.
    ~ServerSession();

    // True only when a login succeeded; the session then holds its stream
    // and waits for StartRequestLoop, which its owner calls once the session
    // can be found by its ID. Failures before the first request could be
    // answered (TLS, the read, the envelope, the request's fields) leave as
    // exceptions. A session opens once.
    bool Open(Pal::Network::Socket&& socket, IInitialAuthenticationCallbacksForRpc* authentication,
              IUserReportLoggingForRpc* reports);
    // Starts the session's thread on the request loop.
    void StartRequestLoop();
    // Safe from any thread: wakes whatever the session waits for on its
    // connection (the handshake, the first request, the next request), which
    // then fails. The session's owner still stops it.
    void Interrupt();
    // Ends the request loop: at once while it waits for a request, after
    // the answer is written while it handles one. Safe from any thread.
    void RequestStop();
    // RequestStop, then joins the session's thread. Never on that thread
    // itself.
    void Stop();

    const Types::Identifiers::SessionID& GetSessionID() const;
    const ServerSessionInfo& GetInfo() const;
    // Client type 3.
    bool IsAdministrativeClient() const;
    bool IsAdministrator() const;
    const Common::Rpc::MajorMinorVersion& GetSoftwareVersion() const;
    // "host:port" of the two ends of the control connection.
    const std::string& GetLocalEndPointAddress() const;
    const std::string& GetRemoteEndPointAddress() const;
    const Pal::Time::DateTimeOffset& GetConnectionTime() const;

    // The transfer monitor's operations (the session manager's lock held).
    // The attach operations refuse a connection from any address but the
    // control connection's: "Data connection address does not match its
    // session: " and the address.
    void StartTransfer(Transfer::ServerTransferRecord&& record);
    Transfer::ServerTransferMonitor::PlanSource GetTributaryPlanSource(
        const Common::Channel::LegacyTributaryHeader& header, const std::string& peerHost) const;
    void AttachTcpTributary(const Common::Channel::LegacyTributaryHeader& header, Pal::Network::Socket&& socket,
                            Transfer::ServerTransferMonitor::EndOfTransferCallback&& onEndOfTransfer,
                            const std::string& peerHost, Common::Filer::WorkUnitList&& plan);
    void AttachUdpTributary(const Common::Channel::LegacyTributaryHeader& header, Pal::Network::UdtSocket&& socket,
                            Transfer::ServerTransferMonitor::EndOfTransferCallback&& onEndOfTransfer,
                            const std::string& peerHost, Common::Filer::WorkUnitList&& plan);
    bool GetTransferStatus(Common::Channel::TransferStatusRecord& record) const;
    void SetBandwidthLimit(const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit);
    void SetTransferStatus(const Common::Channel::OverallStatus& status);
    // Closes the transfer when it is the current one; false otherwise.
    bool CancelTransfer(const Types::Identifiers::TransferID& transferID);
    std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset> GetFileEntries(std::int32_t maximumCount) const;

    // The file list of a download between its first and second request.
    void SetPendingDownloadFiles(std::vector<Types::IO::AbsoluteFileInformation>&& files);
    std::vector<Types::IO::AbsoluteFileInformation> TakePendingDownloadFiles();
    void SetPendingJobsSnapshots(std::vector<Types::Job::PendingJobSnapshot>&& snapshots);

    Common::Channel::OverallStatus BuildOverallStatus(std::vector<Common::Channel::DiskStatus>&& diskStatusList,
                                                      std::int32_t mountPointsVersion) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Veltrane::Core::Server::Session
