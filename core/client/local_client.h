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

// The local file system as an endpoint of the same operations as a remote
// server. Its shares are the machine's mount points (the root "/", then
// each visible folder of the volumes folder, named by its full path). It has
// no connection and no session: what only a server can answer gets fixed
// "nothing there" answers, and transfers do nothing.
//
// No lock: its owner runs its operations one at a time.
class LocalClient : public Types::Job::ITransfer {
public:
    // Reads the mount points at once (shares version 1).
    explicit LocalClient(const Types::Identifiers::ClientApplicationID& applicationID);
    ~LocalClient() override;
    LocalClient(LocalClient&& other) noexcept;
    LocalClient& operator=(LocalClient&& other) noexcept;
    LocalClient(const LocalClient&) = delete;
    LocalClient& operator=(const LocalClient&) = delete;

    // Connection: fixed answers.
    boost::optional<Types::Identifiers::ServerApplicationID> GetVeltraneID() const;
    boost::optional<Types::Identifiers::ConnectionID> GetConnectionID() const;
    boost::optional<Types::Identifiers::SessionID> GetSessionID() const;
    boost::optional<Types::IO::ChannelType> GetChannelType() const;
    boost::optional<Types::Network::BandwidthBitsPerSecond> GetUploadBandwidthLimit() const;
    boost::optional<Types::Network::BandwidthBitsPerSecond> GetDownloadBandwidthLimit() const;
    std::string GetHostName() const;
    std::int32_t GetOperatingSystemType() const;
    boost::optional<Common::Rpc::MajorMinorVersion> GetServerSoftwareVersion() const;
    std::string GetUserName() const;
    // Reads the mount points again, then the capacity of each share.
    boost::optional<Common::Channel::OverallStatus> GetOverallStatus();
    boost::optional<std::chrono::seconds> GetTimeout() const;
    bool IsTryingToReconnect() const;
    const Pal::Guid& GetClientID() const;
    Types::Identifiers::SessionID Open(const std::string& host, const std::string& user, const std::string& password,
                                       const boost::optional<Types::IO::ChannelType>& channelType,
                                       Types::Configuration::ClientType clientType);
    Types::Identifiers::SessionID OpenByConnectionID(const std::string& host, const std::string& user,
                                                     const Types::Identifiers::ConnectionID& connectionID,
                                                     const boost::optional<Types::IO::ChannelType>& channelType,
                                                     Types::Configuration::ClientType clientType);
    void Close();
    bool IsClosed() const;
    void ReconnectControlChannel();
    void MarkControlChannelLost();

    // File system. A mount point must name a local share: "Local mount
    // point name must be specified." when empty, "Mount point name must
    // correspond to an existing local mount point." when unknown.
    std::string GetAbsolutePath(const std::string& mountPoint, const std::string& relativePath) const;
    boost::optional<bool> IsSimulated() const;
    // The shares as last read; no new reading.
    std::vector<Types::IO::MountPointData> GetMountPoints();
    std::vector<Types::IO::MountPointData> GetActualMountPoints();
    // The folder's entries that pass the types, by path relative to the
    // folder; an entry that cannot be read is left out.
    std::vector<Types::IO::RelativeFileInformation> GetFileList(const std::string& mountPoint,
                                                                const std::string& relativePath,
                                                                Types::IO::FileFolderTypes types);
    std::vector<Types::IO::RelativeFileInformation> GetActualFileList(const std::string& mountPoint,
                                                                      const std::string& relativePath,
                                                                      Types::IO::FileFolderTypes types);
    // Creates missing parents too.
    bool CreateDirectory(const std::string& mountPoint, const std::string& relativePath);
    // Removes each path with everything below it; true when every removal
    // succeeded. An empty entry is user error 9, before anything goes.
    bool RemoveFilesOrDirectories(const std::string& mountPoint, const std::vector<std::string>& relativePaths);
    // "Could not rename file or directory." when the move fails.
    void RenameFileOrDirectory(const std::string& mountPoint, const std::string& fromRelative,
                               const std::string& toRelative);
    // "Cannot determine capacity of mountpoint" when the system cannot tell.
    Pal::IO::BytesTotalAndFree GetCapacity(const std::string& mountPoint);
    Pal::IO::BytesTotalAndFree GetActualCapacity(const std::string& mountPoint);
    std::vector<Types::IO::AbsoluteFileInformation> ResolveFileDifferences(
        const boost::filesystem::path& localDirectory, const std::vector<std::string>& names,
        const std::string& mountPoint, const boost::filesystem::path& relativeDirectory);

    // Administration: fixed answers, nothing done.
    boost::optional<bool> IsAdministrator() const;
    boost::optional<bool> IsReadOnly() const;
    boost::optional<bool> IsLockedToHome() const;
    boost::optional<bool> CanGetOverallStatusOfAllSessions() const;
    boost::optional<bool> SupportsConnectionPreferences() const;
    std::vector<Common::Channel::OverallStatus> GetOverallStatusOfAllSessions();
    void SetMountPointInformation(const std::vector<Types::IO::MountPointInformation>& mountPoints);
    std::vector<Types::IO::MountPointInformation> GetMountPointInformation();
    Types::Configuration::AdvancedInformationRecord GetAdvancedInformation();
    void SetAdvancedInformation(const boost::optional<Types::IO::ChannelType>& preferredChannelType);
    void SetUserAccountData(const std::vector<Common::User::UserAccountData>& accounts, bool replaceAll);
    std::vector<Common::User::UserAccountData> GetUserAccountData();
    std::vector<Types::Report::UserReportLogRecord> GetUserReportLogInformation(
        const Pal::Time::LocalDateTime& startDate, const Pal::Time::LocalDateTime& endDate);
    std::string GetServerLogInformation();

    // The transfer queue: nothing is queued; a job passed in stays with
    // the caller.
    void EnqueueTransfer(std::unique_ptr<Types::Job::IUploadDownload>&& job);
    void RemoveTransfer(Types::Job::IUploadDownload*& job);
    bool PeekTransfer(Types::Job::IUploadDownload** transfer) const;
    bool FindTransfer(const Types::Identifiers::TransferID& transferID, Types::Job::IUploadDownload** ret) const;
    std::size_t GetTransferCount() const;

    // Transfers: nothing moves; two nil IDs.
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
    bool CancelTransfer(const Types::Identifiers::TransferID& transferID) override;
    bool IsCurrentSession(const Types::Identifiers::SessionID& sessionID) override;
    // Holds no data channel: every transfer has ended here.
    bool WaitForTransferEnd(const Types::Identifiers::TransferID& transferID,
                            std::chrono::milliseconds timeout) override;
    boost::optional<std::uint32_t> GetTransferEndState(const Types::Identifiers::TransferID& transferID) override;
    void SetDynamicBandwidth(const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit) override;
    boost::optional<Types::Network::BandwidthBitsPerSecond> GetDynamicBandwidth() override;
    boost::optional<std::int32_t> GetUdpMtu() override;
    void SetUdpMtu(std::int32_t mtu) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Veltrane::Core::Client
