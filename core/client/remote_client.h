#pragma once

#include "core/common/channel/overall_status.h"
#include "core/common/rpc/version.h"
#include "core/common/user/user_account_data.h"
#include "core/types/configuration/advanced_information_record.h"
#include "core/types/configuration/client_type.h"
#include "core/types/identifiers.h"
#include "core/types/io/absolute_file_information.h"
#include "core/types/io/channel_type.h"
#include "core/types/io/file_folder_types.h"
#include "core/types/io/mount_point_data.h"
#include "core/types/io/mount_point_information.h"
#include "core/types/io/relative_file_information.h"
#include "core/types/job/transfer.h"
#include "core/types/job/upload_download.h"
#include "core/types/network/bandwidth_bits_per_second.h"
#include "core/types/report/user_report_log_record.h"
#include "pal/io/bytes_total_and_free.h"
#include "pal/system/guid.h"
#include "pal/time/date_time_base.h"

#include <boost/filesystem/path.hpp>
#include <boost/optional.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Veltrane::Core::Client {

// The client side of one connection to a transfer server: it logs in over
// the TLS control channel, keeps what the login reply says about the
// session, reports the status of its transfer, runs uploads and downloads
// through its data channel, carries out the file-system and administrative
// requests, and keeps a queue of transfer jobs.
//
// It has no lock of its own: its owner (the engine's client facade) runs
// the session, status and file-system operations one at a time, and the
// transfer, queue and administrative operations one at a time under its
// mutex. Requests of both kinds may overlap; they reach the server one at a
// time. Every operation that needs the server fails on a closed client with
// "Closed, not connected or trying to reconnect." unless said otherwise.
class RemoteClient : public Types::Job::ITransfer {
public:
    // Does no I/O. A negative control time-out counts as none; the UDP
    // segment size is taken without the range test of SetUdpMtu.
    RemoteClient(const Types::Identifiers::ClientApplicationID& applicationID, bool simulatedIO,
                 Types::IO::ChannelType defaultChannelType, const boost::optional<std::int32_t>& socketBufferSize,
                 const boost::optional<std::int32_t>& udpMtu, const boost::optional<std::int64_t>& controlTimeout);
    // Closes an open session as Close does; failures stay inside.
    ~RemoteClient() override;
    RemoteClient(RemoteClient&& other) noexcept;
    RemoteClient& operator=(RemoteClient&& other) noexcept;
    RemoteClient(const RemoteClient&) = delete;
    RemoteClient& operator=(const RemoteClient&) = delete;

    // Session. Both close an open session first, then log in on port 30303
    // and return the new session's ID. The channel type of the transfers is
    // the given one, else the server's preferred one, else the default. A
    // failure leaves the client closed.
    Types::Identifiers::SessionID Open(const std::string& host, const std::string& user, const std::string& password,
                                       const boost::optional<Types::IO::ChannelType>& channelType,
                                       Types::Configuration::ClientType clientType);
    Types::Identifiers::SessionID OpenByConnectionID(const std::string& host, const std::string& user,
                                                     const Types::Identifiers::ConnectionID& connectionID,
                                                     const boost::optional<Types::IO::ChannelType>& channelType,
                                                     Types::Configuration::ClientType clientType);
    // Closes the data channel (a download still reports its end), then the
    // control channel with closeController, and forgets the session.
    void Close();

    // Connection getters; none or empty while not connected.
    boost::optional<Types::Identifiers::ServerApplicationID> GetVeltraneID() const;
    boost::optional<Types::Identifiers::ConnectionID> GetConnectionID() const;
    boost::optional<Types::Identifiers::SessionID> GetSessionID() const;
    boost::optional<Types::IO::ChannelType> GetChannelType() const;
    // Not connected: "Cannot determine the upload (download) bandwidth limit
    // for this user/server combination.". None is no limit.
    boost::optional<Types::Network::BandwidthBitsPerSecond> GetUploadBandwidthLimit() const;
    boost::optional<Types::Network::BandwidthBitsPerSecond> GetDownloadBandwidthLimit() const;
    std::string GetHostName() const;
    // A Types::Configuration::OperatingSystemType. Not connected: "Cannot
    // determine remote operating system type.".
    std::int32_t GetOperatingSystemType() const;
    boost::optional<Common::Rpc::MajorMinorVersion> GetServerSoftwareVersion() const;
    std::string GetUserName() const;
    // Closed: user error 7. Lost: none, nothing sent. While this client
    // receives a download, its own data channel's status (pushed to servers
    // newer than 6.0); otherwise the server's status of the session.
    boost::optional<Common::Channel::OverallStatus> GetOverallStatus();
    boost::optional<std::chrono::seconds> GetTimeout() const;
    bool IsTryingToReconnect() const;
    const Pal::Guid& GetClientID() const;
    bool IsClosed() const;

    // Hooks of the engine. Reconnect: closed fails with "Attempted to
    // reconnect a closed control channel.", connected does nothing, lost
    // logs in again with the connection ID (ControlChannelOfflineException
    // "Cannot reestablish the Control Channel connection." when that fails).
    // MarkLost: the channel counts as lost; the data channel's stored status
    // and throughput are dropped.
    void ReconnectControlChannel();
    void MarkControlChannelLost();

    // File system. Remote paths have no local form: always empty.
    std::string GetAbsolutePath(const std::string& mountPoint, const std::string& relativePath) const;
    boost::optional<bool> IsSimulated() const;
    std::vector<Types::IO::MountPointData> GetMountPoints();
    // The administrators' view of the server's own disk ("The current
    // session does not have administrative privileges." for others).
    std::vector<Types::IO::MountPointData> GetActualMountPoints();
    std::vector<Types::IO::RelativeFileInformation> GetFileList(const std::string& mountPoint,
                                                                const std::string& relativePath,
                                                                Types::IO::FileFolderTypes types);
    std::vector<Types::IO::RelativeFileInformation> GetActualFileList(const std::string& mountPoint,
                                                                      const std::string& relativePath,
                                                                      Types::IO::FileFolderTypes types);
    bool CreateDirectory(const std::string& mountPoint, const std::string& relativePath);
    bool RemoveFilesOrDirectories(const std::string& mountPoint, const std::vector<std::string>& relativePaths);
    void RenameFileOrDirectory(const std::string& mountPoint, const std::string& fromRelative,
                               const std::string& toRelative);
    Pal::IO::BytesTotalAndFree GetCapacity(const std::string& mountPoint);
    Pal::IO::BytesTotalAndFree GetActualCapacity(const std::string& mountPoint);
    // The named files of the local folder that the server lacks or holds in
    // another state, as local absolute entries.
    std::vector<Types::IO::AbsoluteFileInformation> ResolveFileDifferences(
        const boost::filesystem::path& localDirectory, const std::vector<std::string>& names,
        const std::string& mountPoint, const boost::filesystem::path& relativeDirectory);

    // Administration, for administrators.
    boost::optional<bool> IsAdministrator() const;
    boost::optional<bool> IsReadOnly() const;
    boost::optional<bool> IsLockedToHome() const;
    boost::optional<bool> CanGetOverallStatusOfAllSessions() const;
    boost::optional<bool> SupportsConnectionPreferences() const;
    std::vector<Common::Channel::OverallStatus> GetOverallStatusOfAllSessions();
    void SetMountPointInformation(const std::vector<Types::IO::MountPointInformation>& mountPoints);
    std::vector<Types::IO::MountPointInformation> GetMountPointInformation();
    // Servers up to 6.5 have no connection preferences: a default record,
    // and setting sends nothing.
    Types::Configuration::AdvancedInformationRecord GetAdvancedInformation();
    void SetAdvancedInformation(const boost::optional<Types::IO::ChannelType>& preferredChannelType);
    void SetUserAccountData(const std::vector<Common::User::UserAccountData>& accounts, bool replaceAll);
    std::vector<Common::User::UserAccountData> GetUserAccountData();
    std::vector<Types::Report::UserReportLogRecord> GetUserReportLogInformation(
        const Pal::Time::LocalDateTime& startDate, const Pal::Time::LocalDateTime& endDate);
    std::string GetServerLogInformation();
    // False when closed; else whether a data channel is open.
    bool IsDataChannelOpen() const;

    // The transfer queue. The queue owns its jobs; pointers handed out stay
    // valid until the job is removed or the client goes.
    void EnqueueTransfer(std::unique_ptr<Types::Job::IUploadDownload>&& job);
    // Removes and destroys the job with that address and nulls the pointer;
    // nothing when no queued job has it.
    void RemoveTransfer(Types::Job::IUploadDownload*& job);
    // The first job, or null ("Null pointer: transfer" for a null out-pointer).
    bool PeekTransfer(Types::Job::IUploadDownload** transfer) const;
    // The first job whose transfer ID is set and equal ("Null pointer: ret").
    bool FindTransfer(const Types::Identifiers::TransferID& transferID, Types::Job::IUploadDownload** ret) const;
    std::size_t GetTransferCount() const;

    // Transfers: one at a time, each replacing the previous one's data
    // channel. Upload and Download return once the data channel is open; a
    // failure after the server accepted the transfer cancels it there.
    Types::Identifiers::TransferSessionIDs Upload(
        const std::string& transferName, const std::string& sourceLabel, const std::string& destinationLabel,
        const std::vector<boost::filesystem::path>& sources, const std::string& mountPoint,
        const std::string& remoteDirectory,
        const boost::optional<Types::Network::BandwidthBitsPerSecond>& proposedBandwidthLimit,
        bool recursive) override;
    Types::Identifiers::TransferSessionIDs Download(
        const std::string& transferName, const std::string& sourceLabel, const std::string& destinationLabel,
        const std::string& mountPoint, const std::vector<std::string>& relativeSourcePaths,
        const std::string& destinationDirectory,
        const boost::optional<Types::Network::BandwidthBitsPerSecond>& proposedBandwidthLimit,
        bool recursive) override;
    // True when the ID is the open data channel's transfer: cancelTransfer
    // is sent and the data channel closed, even when the request fails
    // (whose failure then propagates).
    bool CancelTransfer(const Types::Identifiers::TransferID& transferID) override;
    bool IsCurrentSession(const Types::Identifiers::SessionID& sessionID) override;
    bool WaitForTransferEnd(const Types::Identifiers::TransferID& transferID,
                            std::chrono::milliseconds timeout) override;
    boost::optional<std::uint32_t> GetTransferEndState(const Types::Identifiers::TransferID& transferID) override;
    // On whichever end sends: the local data channel during an upload, the
    // server during a download. Kept in any case.
    void SetDynamicBandwidth(const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit) override;
    boost::optional<Types::Network::BandwidthBitsPerSecond> GetDynamicBandwidth() override;
    boost::optional<std::int32_t> GetUdpMtu() override;
    // User error 13 outside [1024, 9000].
    void SetUdpMtu(std::int32_t mtu) override;

    // The client's state (remote_client_impl.h), shared with the callbacks
    // it hands to its data channel.
    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace Veltrane::Core::Client
