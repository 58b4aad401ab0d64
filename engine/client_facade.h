#pragma once

#include "engine/client.h"
#include "pal/threading/annotated_mutex.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/io_context_strand.hpp>

#include <functional>
#include <future>
#include <memory>
#include <utility>

namespace Veltrane::Engine {

// The engine's client: an endpoint T (Core::Client::LocalClient or
// Core::Client::RemoteClient) behind IClient.
//
// - Status, file-system, open and close operations are tasks on the
//   client's own strand of the engine's pool, one at a time in the order
//   posted. Before a status or file-system task runs the endpoint
//   reconnects a lost control channel; a TLS failure during one marks the
//   channel lost and becomes a ControlChannelOfflineException naming the
//   operation. Open and close run without either.
// - Administration, transfer and queue operations run on the caller's
//   thread under mutex_; the getters run on the caller's thread unlocked.
//
// Always made with std::make_shared: its tasks keep it alive. A synchronous
// twin must not be called from a task on the same client's strand, where
// it would wait for itself. The engine's I/O service must outlive every
// use of the client.
template <typename T>
class Client : public std::enable_shared_from_this<Client<T>>, public IClient {
public:
    // The endpoint is made from the arguments; the strand opens on the
    // engine's I/O service.
    template <typename... EndpointArguments>
    explicit Client(boost::asio::io_context& ioContext, EndpointArguments&&... endpointArguments)
        : client_(std::forward<EndpointArguments>(endpointArguments)...)
        , strand_(ioContext)
    {
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // IClientConnection
    boost::optional<Core::Types::Identifiers::ServerApplicationID> GetVeltraneID() const override;
    boost::optional<Core::Types::Identifiers::ConnectionID> GetConnectionID() const override;
    boost::optional<Core::Types::Identifiers::SessionID> GetSessionID() const override;
    boost::optional<Core::Types::IO::ChannelType> GetChannelType() const override;
    boost::optional<Core::Types::Network::BandwidthBitsPerSecond> GetUploadBandwidthLimit() const override;
    boost::optional<Core::Types::Network::BandwidthBitsPerSecond> GetDownloadBandwidthLimit() const override;
    std::string GetHostName() const override;
    std::int32_t GetOperatingSystemType() const override;
    boost::optional<Core::Common::Rpc::MajorMinorVersion> GetServerSoftwareVersion() const override;
    std::string GetUserName() const override;
    std::future<boost::optional<Core::Common::Channel::OverallStatus>> GetOverallStatusAsync() override;
    boost::optional<std::chrono::seconds> GetTimeout() const override;
    bool IsTryingToReconnect() const override;
    const Pal::Guid& GetClientID() const override;
    std::future<Core::Types::Identifiers::SessionID> OpenAsync(
        const std::string& host, const std::string& userName, const std::string& password,
        const boost::optional<Core::Types::IO::ChannelType>& channelType,
        Core::Types::Configuration::ClientType clientType) override;
    std::future<Core::Types::Identifiers::SessionID> OpenByConnectionIDAsync(
        const std::string& host, const std::string& userName,
        const Core::Types::Identifiers::ConnectionID& connectionID,
        const boost::optional<Core::Types::IO::ChannelType>& channelType,
        Core::Types::Configuration::ClientType clientType) override;
    std::future<void> CloseAsync() override;
    bool IsClosed() const override;

    // IClientFileSystem
    std::string GetAbsolutePath(const std::string& mountPoint, const std::string& relativePath) const override;
    boost::optional<bool> IsSimulated() const override;
    std::future<std::vector<Core::Types::IO::MountPointData>> GetMountPointsAsync() override;
    std::future<std::vector<Core::Types::IO::MountPointData>> GetActualMountPointsAsync() override;
    std::future<std::vector<Core::Types::IO::RelativeFileInformation>> GetFileListAsync(
        const std::string& mountPoint, const std::string& relativePath,
        Core::Types::IO::FileFolderTypes types) override;
    std::future<std::vector<Core::Types::IO::RelativeFileInformation>> GetActualFileListAsync(
        const std::string& mountPoint, const std::string& relativePath,
        Core::Types::IO::FileFolderTypes types) override;
    std::future<bool> CreateDirectoryAsync(const std::string& mountPoint, const std::string& relativePath) override;
    std::future<bool> RemoveFilesOrDirectoriesAsync(const std::string& mountPoint,
                                                    const std::vector<std::string>& relativePaths) override;
    std::future<void> RenameFileOrDirectoryAsync(const std::string& mountPoint, const std::string& fromRelativePath,
                                                 const std::string& toRelativePath) override;
    std::future<Pal::IO::BytesTotalAndFree> GetCapacityAsync(const std::string& mountPoint) override;
    std::future<Pal::IO::BytesTotalAndFree> GetActualCapacityAsync(const std::string& mountPoint) override;
    std::future<std::vector<Core::Types::IO::AbsoluteFileInformation>> ResolveFileDifferencesAsync(
        const boost::filesystem::path& localDirectory, const std::vector<std::string>& names,
        const std::string& mountPoint, const boost::filesystem::path& relativeDirectory) override;

    // IRemoteAdministration
    boost::optional<bool> IsAdministrator() const override;
    boost::optional<bool> IsReadOnly() const override;
    boost::optional<bool> IsLockedToHome() const override;
    boost::optional<bool> CanGetOverallStatusOfAllSessions() const override;
    boost::optional<bool> SupportsConnectionPreferences() const override;
    std::vector<Core::Common::Channel::OverallStatus> GetOverallStatusOfAllSessions() override;
    void SetMountPointInformation(const std::vector<Core::Types::IO::MountPointInformation>& mountPoints) override;
    std::vector<Core::Types::IO::MountPointInformation> GetMountPointInformation() override;
    Core::Types::Configuration::AdvancedInformationRecord GetAdvancedInformation() override;
    void SetAdvancedInformation(const boost::optional<Core::Types::IO::ChannelType>& preferredChannelType) override;
    void SetUserAccountData(const std::vector<Core::Common::User::UserAccountData>& accounts,
                            bool replaceAll) override;
    std::vector<Core::Common::User::UserAccountData> GetUserAccountData() override;
    std::vector<Core::Types::Report::UserReportLogRecord> GetUserReportLogInformation(
        const Pal::Time::LocalDateTime& startDate, const Pal::Time::LocalDateTime& endDate) override;
    std::string GetServerLogInformation() override;

    // ITransferQueue
    void AddJob(std::unique_ptr<Core::Types::Job::IUploadDownload>&& job) override;
    void RemoveJob(Core::Types::Job::IUploadDownload*& job) override;
    bool TryGetFirstJob(Core::Types::Job::IUploadDownload** job) override;
    bool TryFindJobByTransferID(const Core::Types::Identifiers::TransferID& transferID,
                                Core::Types::Job::IUploadDownload** job) override;
    std::size_t GetJobCount() override;

    // ITransfer; Upload and Download hold the mutex until the transfer is
    // set up, then the data moves on the data channel's threads.
    Core::Types::Identifiers::TransferSessionIDs Upload(
        const std::string& transferName, const std::string& sourceLabel, const std::string& destinationLabel,
        const std::vector<boost::filesystem::path>& sources, const std::string& mountPoint,
        const std::string& remoteDirectory,
        const boost::optional<Core::Types::Network::BandwidthBitsPerSecond>& proposedBandwidthLimit,
        bool recursive) override;
    Core::Types::Identifiers::TransferSessionIDs Download(
        const std::string& transferName, const std::string& sourceLabel, const std::string& destinationLabel,
        const std::string& mountPoint, const std::vector<std::string>& relativeSourcePaths,
        const std::string& destinationDirectory,
        const boost::optional<Core::Types::Network::BandwidthBitsPerSecond>& proposedBandwidthLimit,
        bool recursive) override;
    bool CancelTransfer(const Core::Types::Identifiers::TransferID& transferID) override;
    bool IsCurrentSession(const Core::Types::Identifiers::SessionID& sessionID) override;
    // Without the mutex: a cancel or a status read is not held up by it.
    bool WaitForTransferEnd(const Core::Types::Identifiers::TransferID& transferID,
                            std::chrono::milliseconds timeout) override;
    boost::optional<std::uint32_t> GetTransferEndState(const Core::Types::Identifiers::TransferID& transferID) override;
    void SetDynamicBandwidth(const boost::optional<Core::Types::Network::BandwidthBitsPerSecond>& limit) override;
    boost::optional<Core::Types::Network::BandwidthBitsPerSecond> GetDynamicBandwidth() override;
    boost::optional<std::int32_t> GetUdpMtu() override;
    void SetUdpMtu(std::int32_t mtu) override;

private:
    // "Service stopped" once the engine's I/O service has stopped: nothing
    // could run the task any more.
    void ThrowIfServiceStopped() const;
    // Queues the task on the strand (never runs it at once) and hands back
    // its future; the task's result or exception arrives there.
    template <typename Result>
    std::future<Result> PostToStrand(std::function<Result()> task);
    // A task that reconnects a lost control channel first and turns a TLS
    // failure of the operation into ControlChannelOfflineException(message).
    template <typename Result>
    std::future<Result> ExecuteAndHandleControlChannelIssues(const char* message, std::function<Result(T&)> operation);
    // A task that only runs the operation.
    template <typename Result>
    std::future<Result> Execute(std::function<Result(T&)> operation);

    T client_;
    boost::asio::io_context::strand strand_;
    // Held around every administration, queue and transfer operation.
    mutable Pal::Threading::Mutex mutex_;
};

} // namespace Veltrane::Engine
