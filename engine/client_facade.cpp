/*
 * Carries each call to the endpoint client_ along one of three routes. Status, file-system, open
 * and close calls become a lambda that Execute or ExecuteAndHandleControlChannelIssues passes to
 * PostToStrand, and the caller gets a future. Administration, queue and most transfer calls lock
 * mutex_ and run at once on the caller's thread; the rest read the endpoint directly with no lock.
 * The strand orders its tasks among themselves and the mutex orders the locked calls among
 * themselves, but a strand task does not take mutex_, so the two routes can overlap.
 */
#include "engine/client_facade.h"

#include "core/client/control_channel_offline_exception.h"
#include "core/client/local_client.h"
#include "core/client/remote_client.h"
#include "pal/diagnostics/exception.h"
#include "pal/network/ssl_stream_exception.h"

#include <boost/asio/post.hpp>

namespace Veltrane::Engine {

namespace Ids = Core::Types::Identifiers;
namespace IO = Core::Types::IO;
using Core::Common::Channel::OverallStatus;
using Core::Types::Job::IUploadDownload;
using Core::Types::Network::BandwidthBitsPerSecond;

namespace {

// What a guarded operation's caller hears when the control channel broke
// during it.
namespace LostWhile {
// These must stay string literals, or other storage that lasts as long: a queued task keeps just
// the pointer and reads the text later, on another thread.
constexpr const char* OverallStatus = "Error, control channel lost while getting overall status.";
constexpr const char* MountPoints = "Error, control channel lost while getting the mount points.";
constexpr const char* ActualMountPoints = "Error, control channel lost while getting the actual mount points.";
constexpr const char* FileList = "Error, control channel lost while getting a file/directory listing.";
constexpr const char* ActualFileList = "Error, control channel lost while getting an actual file/directory listing.";
constexpr const char* CreateDirectory = "Error, control channel lost while creating a new directory.";
constexpr const char* Remove = "Error, control channel lost while getting removing files/directories.";
constexpr const char* Rename = "Error, control channel lost while renaming files/directories.";
constexpr const char* Capacity = "Error, control channel lost while determining the disk capacity.";
constexpr const char* ActualCapacity = "Error, control channel lost while determining the actual disk capacity.";
constexpr const char* FileDifferences = "Error, control channel lost while resolving a file differences list.";
} // namespace LostWhile

} // namespace

// ---- Posting

template <typename T>
void Client<T>::ThrowIfServiceStopped() const
{
    // An io_context counts as stopped after stop(), and also once run() has returned for lack of
    // work, until it is restarted. The answer holds for the moment of the call only.
    if (strand_.context().stopped())
        Pal::ThrowRuntimeException("Service stopped");
}

// The packaged task catches whatever the task throws and stores it for the future, so a failing
// operation does not unwind into the pool thread that runs the strand.
template <typename T>
template <typename Result>
std::future<Result> Client<T>::PostToStrand(std::function<Result()> task)
{
    // This throws on the caller's thread before any future exists, so a stopped service shows up
    // at the Async call itself and not at get().
    ThrowIfServiceStopped();
    // std::packaged_task can be moved but not copied. Holding it through a shared_ptr gives a
    // handler that can be copied, and keeps the task alive until the handler has run.
    auto packaged = std::make_shared<std::packaged_task<Result()>>(std::move(task));
    auto future = packaged->get_future();
    // Queued even when the caller runs on this strand: a task never runs
    // inside another.
    boost::asio::post(strand_, [packaged]() { (*packaged)(); });
    // Unlike a future from std::async, this one does not wait in its destructor: a caller may drop
    // it and the queued task still stands, but then its exception goes unseen.
    return future;
}

// Example: a listing is posted and the TLS stream breaks halfway. The channel is marked lost, the
// future throws ControlChannelOfflineException with the FileList text, and the listing is not
// tried again. The next guarded task starts with the reconnection.
template <typename T>
template <typename Result>
std::future<Result> Client<T>::ExecuteAndHandleControlChannelIssues(const char* message,
                                                                    std::function<Result(T&)> operation)
{
    // The captured pointer keeps the client alive while the task is queued or running, even if the
    // caller has let go; the last release may then happen on a pool thread. It needs a shared_ptr
    // owner to exist already. The this-> is required because the base class depends on T.
    auto self = this->shared_from_this();
    return PostToStrand<Result>([self, message, operation = std::move(operation)]() -> Result {
        // Its failures (a closed client, a failed reconnection) are the
        // caller's as they are.
        self->client_.ReconnectControlChannel();
        // Only the operation is inside the try, and only SslStreamException is translated. Another
        // exception, such as a refused request, reaches the future as it is and leaves the channel
        // unmarked.
        try {
            // Returning the call directly also works when Result is void, which lets the rename
            // share this template with the operations that have a value.
            return operation(self->client_);
        } catch (const Pal::Network::SslStreamException&) {
            // Marked before the throw, so that by the time the caller sees the exception the loss
            // is already recorded and a task posted in response finds it.
            self->client_.MarkControlChannelLost();
            throw Core::Client::ControlChannelOfflineException(message);
        }
    });
}

// For operations that set up or end the session themselves, where reviving the old control channel
// first would be out of place. A TLS failure therefore reaches the future as SslStreamException,
// untranslated.
template <typename T>
template <typename Result>
std::future<Result> Client<T>::Execute(std::function<Result(T&)> operation)
{
    // Holds the client alive for the task, as in the guarded variant.
    auto self = this->shared_from_this();
    return PostToStrand<Result>(
        [self, operation = std::move(operation)]() -> Result { return operation(self->client_); });
}

// ---- IClientConnection

template <typename T>
boost::optional<Ids::ServerApplicationID> Client<T>::GetVeltraneID() const
{
    return client_.GetVeltraneID();
}

template <typename T>
boost::optional<Ids::ConnectionID> Client<T>::GetConnectionID() const
{
    return client_.GetConnectionID();
}

template <typename T>
boost::optional<Ids::SessionID> Client<T>::GetSessionID() const
{
    // Like the other unlocked getters, this does not wait for queued tasks: right after OpenAsync
    // returns it may still tell of the session before. Wait for the future first to read the new
    // one.
    return client_.GetSessionID();
}

template <typename T>
boost::optional<IO::ChannelType> Client<T>::GetChannelType() const
{
    return client_.GetChannelType();
}

template <typename T>
boost::optional<BandwidthBitsPerSecond> Client<T>::GetUploadBandwidthLimit() const
{
    return client_.GetUploadBandwidthLimit();
}

template <typename T>
boost::optional<BandwidthBitsPerSecond> Client<T>::GetDownloadBandwidthLimit() const
{
    return client_.GetDownloadBandwidthLimit();
}

template <typename T>
std::string Client<T>::GetHostName() const
{
    return client_.GetHostName();
}

template <typename T>
std::int32_t Client<T>::GetOperatingSystemType() const
{
    return client_.GetOperatingSystemType();
}

template <typename T>
boost::optional<Core::Common::Rpc::MajorMinorVersion> Client<T>::GetServerSoftwareVersion() const
{
    return client_.GetServerSoftwareVersion();
}

template <typename T>
std::string Client<T>::GetUserName() const
{
    return client_.GetUserName();
}

template <typename T>
std::future<boost::optional<OverallStatus>> Client<T>::GetOverallStatusAsync()
{
    // Result is spelled out here and in the calls below because it cannot be deduced: a lambda is
    // not a std::function until it is converted to one.
    return ExecuteAndHandleControlChannelIssues<boost::optional<OverallStatus>>(
        LostWhile::OverallStatus, [](T& client) { return client.GetOverallStatus(); });
}

template <typename T>
boost::optional<std::chrono::seconds> Client<T>::GetTimeout() const
{
    return client_.GetTimeout();
}

template <typename T>
bool Client<T>::IsTryingToReconnect() const
{
    return client_.IsTryingToReconnect();
}

template <typename T>
const Pal::Guid& Client<T>::GetClientID() const
{
    return client_.GetClientID();
}

template <typename T>
std::future<Ids::SessionID> Client<T>::OpenAsync(const std::string& host, const std::string& userName,
                                                 const std::string& password,
                                                 const boost::optional<IO::ChannelType>& channelType,
                                                 Core::Types::Configuration::ClientType clientType)
{
    // The arguments are references that may be gone when the task runs, so [=] copies the strings
    // and the optional into the lambda. Capturing by reference would leave them dangling once the
    // caller moves on.
    return Execute<Ids::SessionID>([=](T& client) { return client.Open(host, userName, password, channelType, clientType); });
}

template <typename T>
std::future<Ids::SessionID> Client<T>::OpenByConnectionIDAsync(const std::string& host, const std::string& userName,
                                                               const Ids::ConnectionID& connectionID,
                                                               const boost::optional<IO::ChannelType>& channelType,
                                                               Core::Types::Configuration::ClientType clientType)
{
    return Execute<Ids::SessionID>([=](T& client) {
        return client.OpenByConnectionID(host, userName, connectionID, channelType, clientType);
    });
}

template <typename T>
std::future<void> Client<T>::CloseAsync()
{
    // Close takes its turn: tasks posted earlier run first, so it does not interrupt a listing
    // already under way.
    return Execute<void>([](T& client) { client.Close(); });
}

template <typename T>
bool Client<T>::IsClosed() const
{
    // Reads the state as it is now; a close that is still queued does not show yet.
    return client_.IsClosed();
}

// ---- IClientFileSystem

template <typename T>
std::string Client<T>::GetAbsolutePath(const std::string& mountPoint, const std::string& relativePath) const
{
    return client_.GetAbsolutePath(mountPoint, relativePath);
}

template <typename T>
boost::optional<bool> Client<T>::IsSimulated() const
{
    return client_.IsSimulated();
}

template <typename T>
std::future<std::vector<IO::MountPointData>> Client<T>::GetMountPointsAsync()
{
    return ExecuteAndHandleControlChannelIssues<std::vector<IO::MountPointData>>(
        LostWhile::MountPoints, [](T& client) { return client.GetMountPoints(); });
}

template <typename T>
std::future<std::vector<IO::MountPointData>> Client<T>::GetActualMountPointsAsync()
{
    return ExecuteAndHandleControlChannelIssues<std::vector<IO::MountPointData>>(
        LostWhile::ActualMountPoints, [](T& client) { return client.GetActualMountPoints(); });
}

template <typename T>
std::future<std::vector<IO::RelativeFileInformation>> Client<T>::GetFileListAsync(const std::string& mountPoint,
                                                                                  const std::string& relativePath,
                                                                                  IO::FileFolderTypes types)
{
    // Both paths are copied into the task, so the caller may change or destroy its strings as soon
    // as the future is returned.
    return ExecuteAndHandleControlChannelIssues<std::vector<IO::RelativeFileInformation>>(
        LostWhile::FileList, [=](T& client) { return client.GetFileList(mountPoint, relativePath, types); });
}

template <typename T>
std::future<std::vector<IO::RelativeFileInformation>> Client<T>::GetActualFileListAsync(
    const std::string& mountPoint, const std::string& relativePath, IO::FileFolderTypes types)
{
    return ExecuteAndHandleControlChannelIssues<std::vector<IO::RelativeFileInformation>>(
        LostWhile::ActualFileList,
        [=](T& client) { return client.GetActualFileList(mountPoint, relativePath, types); });
}

template <typename T>
std::future<bool> Client<T>::CreateDirectoryAsync(const std::string& mountPoint, const std::string& relativePath)
{
    // The bool is the endpoint's own answer. A lost channel arrives as an exception from get(),
    // not as false.
    return ExecuteAndHandleControlChannelIssues<bool>(
        LostWhile::CreateDirectory, [=](T& client) { return client.CreateDirectory(mountPoint, relativePath); });
}

template <typename T>
std::future<bool> Client<T>::RemoveFilesOrDirectoriesAsync(const std::string& mountPoint,
                                                           const std::vector<std::string>& relativePaths)
{
    // The whole list is copied: 1,000 paths mean 1,000 string copies, in exchange for a task that
    // does not depend on the caller's vector.
    return ExecuteAndHandleControlChannelIssues<bool>(
        LostWhile::Remove, [=](T& client) { return client.RemoveFilesOrDirectories(mountPoint, relativePaths); });
}

template <typename T>
std::future<void> Client<T>::RenameFileOrDirectoryAsync(const std::string& mountPoint,
                                                        const std::string& fromRelativePath,
                                                        const std::string& toRelativePath)
{
    return ExecuteAndHandleControlChannelIssues<void>(LostWhile::Rename, [=](T& client) {
        client.RenameFileOrDirectory(mountPoint, fromRelativePath, toRelativePath);
    });
}

template <typename T>
std::future<Pal::IO::BytesTotalAndFree> Client<T>::GetCapacityAsync(const std::string& mountPoint)
{
    return ExecuteAndHandleControlChannelIssues<Pal::IO::BytesTotalAndFree>(
        LostWhile::Capacity, [=](T& client) { return client.GetCapacity(mountPoint); });
}

template <typename T>
std::future<Pal::IO::BytesTotalAndFree> Client<T>::GetActualCapacityAsync(const std::string& mountPoint)
{
    return ExecuteAndHandleControlChannelIssues<Pal::IO::BytesTotalAndFree>(
        LostWhile::ActualCapacity, [=](T& client) { return client.GetActualCapacity(mountPoint); });
}

template <typename T>
std::future<std::vector<IO::AbsoluteFileInformation>> Client<T>::ResolveFileDifferencesAsync(
    const boost::filesystem::path& localDirectory, const std::vector<std::string>& names,
    const std::string& mountPoint, const boost::filesystem::path& relativeDirectory)
{
    // Four arguments are captured by value, the list of names and both boost paths among them, as
    // the comparison may start long after this call has returned.
    return ExecuteAndHandleControlChannelIssues<std::vector<IO::AbsoluteFileInformation>>(
        LostWhile::FileDifferences, [=](T& client) {
            return client.ResolveFileDifferences(localDirectory, names, mountPoint, relativeDirectory);
        });
}

// ---- IRemoteAdministration

template <typename T>
boost::optional<bool> Client<T>::IsAdministrator() const
{
    // Even this short read waits its turn: while another thread is inside Upload setting up a
    // transfer, it blocks until that call returns. The mutex is mutable so that const functions
    // can lock it.
    Pal::Threading::LockGuard lock(mutex_);
    return client_.IsAdministrator();
}

template <typename T>
boost::optional<bool> Client<T>::IsReadOnly() const
{
    Pal::Threading::LockGuard lock(mutex_);
    return client_.IsReadOnly();
}

template <typename T>
boost::optional<bool> Client<T>::IsLockedToHome() const
{
    Pal::Threading::LockGuard lock(mutex_);
    return client_.IsLockedToHome();
}

template <typename T>
boost::optional<bool> Client<T>::CanGetOverallStatusOfAllSessions() const
{
    Pal::Threading::LockGuard lock(mutex_);
    return client_.CanGetOverallStatusOfAllSessions();
}

template <typename T>
boost::optional<bool> Client<T>::SupportsConnectionPreferences() const
{
    Pal::Threading::LockGuard lock(mutex_);
    return client_.SupportsConnectionPreferences();
}

template <typename T>
std::vector<OverallStatus> Client<T>::GetOverallStatusOfAllSessions()
{
    Pal::Threading::LockGuard lock(mutex_);
    // Unlike GetOverallStatusAsync, this wrapper neither reconnects first nor marks the channel
    // lost on a TLS failure. The result is built before the guard lets go, and an exception
    // releases the lock as well.
    return client_.GetOverallStatusOfAllSessions();
}

template <typename T>
void Client<T>::SetMountPointInformation(const std::vector<IO::MountPointInformation>& mountPoints)
{
    Pal::Threading::LockGuard lock(mutex_);
    client_.SetMountPointInformation(mountPoints);
}

template <typename T>
std::vector<IO::MountPointInformation> Client<T>::GetMountPointInformation()
{
    Pal::Threading::LockGuard lock(mutex_);
    return client_.GetMountPointInformation();
}

template <typename T>
Core::Types::Configuration::AdvancedInformationRecord Client<T>::GetAdvancedInformation()
{
    Pal::Threading::LockGuard lock(mutex_);
    return client_.GetAdvancedInformation();
}

template <typename T>
void Client<T>::SetAdvancedInformation(const boost::optional<IO::ChannelType>& preferredChannelType)
{
    Pal::Threading::LockGuard lock(mutex_);
    client_.SetAdvancedInformation(preferredChannelType);
}

template <typename T>
void Client<T>::SetUserAccountData(const std::vector<Core::Common::User::UserAccountData>& accounts, bool replaceAll)
{
    Pal::Threading::LockGuard lock(mutex_);
    // replaceAll goes to the endpoint untouched, together with the list; an empty list is not
    // filtered out here.
    client_.SetUserAccountData(accounts, replaceAll);
}

template <typename T>
std::vector<Core::Common::User::UserAccountData> Client<T>::GetUserAccountData()
{
    Pal::Threading::LockGuard lock(mutex_);
    return client_.GetUserAccountData();
}

template <typename T>
std::vector<Core::Types::Report::UserReportLogRecord> Client<T>::GetUserReportLogInformation(
    const Pal::Time::LocalDateTime& startDate, const Pal::Time::LocalDateTime& endDate)
{
    Pal::Threading::LockGuard lock(mutex_);
    // Both dates are passed on unchecked, including a start later than the end. The call blocks
    // the caller, and other users of the mutex, until the report has arrived.
    return client_.GetUserReportLogInformation(startDate, endDate);
}

template <typename T>
std::string Client<T>::GetServerLogInformation()
{
    Pal::Threading::LockGuard lock(mutex_);
    return client_.GetServerLogInformation();
}

// ---- ITransferQueue

template <typename T>
void Client<T>::AddJob(std::unique_ptr<IUploadDownload>&& job)
{
    Pal::Threading::LockGuard lock(mutex_);
    // std::move only casts: the caller's pointer is untouched until the endpoint takes the job, so
    // a failure to lock leaves the job with the caller.
    client_.EnqueueTransfer(std::move(job));
}

template <typename T>
void Client<T>::RemoveJob(IUploadDownload*& job)
{
    Pal::Threading::LockGuard lock(mutex_);
    client_.RemoveTransfer(job);
}

template <typename T>
bool Client<T>::TryGetFirstJob(IUploadDownload** job)
{
    Pal::Threading::LockGuard lock(mutex_);
    // The mutex covers the look-up, not what the caller does with the raw pointer afterwards. Make
    // sure that no other thread removes the job while it is in use.
    return client_.PeekTransfer(job);
}

template <typename T>
bool Client<T>::TryFindJobByTransferID(const Ids::TransferID& transferID, IUploadDownload** job)
{
    Pal::Threading::LockGuard lock(mutex_);
    // The same limit applies as for TryGetFirstJob: the lock ends on return, while the pointer
    // handed out goes on being used.
    return client_.FindTransfer(transferID, job);
}

template <typename T>
std::size_t Client<T>::GetJobCount()
{
    Pal::Threading::LockGuard lock(mutex_);
    // A snapshot: another thread may add or remove a job right after. To take work, rely on the
    // result of TryGetFirstJob and not on a count above zero.
    return client_.GetTransferCount();
}

// ---- ITransfer

template <typename T>
Ids::TransferSessionIDs Client<T>::Upload(const std::string& transferName, const std::string& sourceLabel,
                                          const std::string& destinationLabel,
                                          const std::vector<boost::filesystem::path>& sources,
                                          const std::string& mountPoint, const std::string& remoteDirectory,
                                          const boost::optional<BandwidthBitsPerSecond>& proposedBandwidthLimit,
                                          bool recursive)
{
    Pal::Threading::LockGuard lock(mutex_);
    // The arguments go on by reference without copies, which is sound because the call finishes on
    // the caller's thread before they can disappear.
    return client_.Upload(transferName, sourceLabel, destinationLabel, sources, mountPoint, remoteDirectory,
                          proposedBandwidthLimit, recursive);
}

template <typename T>
Ids::TransferSessionIDs Client<T>::Download(const std::string& transferName, const std::string& sourceLabel,
                                            const std::string& destinationLabel, const std::string& mountPoint,
                                            const std::vector<std::string>& relativeSourcePaths,
                                            const std::string& destinationDirectory,
                                            const boost::optional<BandwidthBitsPerSecond>& proposedBandwidthLimit,
                                            bool recursive)
{
    Pal::Threading::LockGuard lock(mutex_);
    // The order differs from Upload: the mount point comes before the sources, since the remote
    // side is the source here. Neighbouring strings share a type, so the compiler will not notice
    // two that are swapped.
    return client_.Download(transferName, sourceLabel, destinationLabel, mountPoint, relativeSourcePaths,
                            destinationDirectory, proposedBandwidthLimit, recursive);
}

template <typename T>
bool Client<T>::CancelTransfer(const Ids::TransferID& transferID)
{
    Pal::Threading::LockGuard lock(mutex_);
    return client_.CancelTransfer(transferID);
}

template <typename T>
bool Client<T>::WaitForTransferEnd(const Ids::TransferID& transferID, std::chrono::milliseconds timeout)
{
    // No lock on purpose: with a timeout of 30,000 ms, holding mutex_ would keep CancelTransfer
    // out for up to 30 seconds, the very call that could end the wait early.
    return client_.WaitForTransferEnd(transferID, timeout);
}

template <typename T>
boost::optional<std::uint32_t> Client<T>::GetTransferEndState(const Ids::TransferID& transferID)
{
    // Also without the lock, so polling for the end does not queue behind a transfer being set up
    // by another thread.
    return client_.GetTransferEndState(transferID);
}

template <typename T>
bool Client<T>::IsCurrentSession(const Ids::SessionID& sessionID)
{
    Pal::Threading::LockGuard lock(mutex_);
    return client_.IsCurrentSession(sessionID);
}

template <typename T>
void Client<T>::SetDynamicBandwidth(const boost::optional<BandwidthBitsPerSecond>& limit)
{
    Pal::Threading::LockGuard lock(mutex_);
    // An empty limit is passed on as it is, not replaced by a default here.
    client_.SetDynamicBandwidth(limit);
}

template <typename T>
boost::optional<BandwidthBitsPerSecond> Client<T>::GetDynamicBandwidth()
{
    Pal::Threading::LockGuard lock(mutex_);
    return client_.GetDynamicBandwidth();
}

template <typename T>
boost::optional<std::int32_t> Client<T>::GetUdpMtu()
{
    Pal::Threading::LockGuard lock(mutex_);
    // Reading and then setting the size takes the lock twice, so another thread can change the
    // value in between.
    return client_.GetUdpMtu();
}

template <typename T>
void Client<T>::SetUdpMtu(std::int32_t mtu)
{
    Pal::Threading::LockGuard lock(mutex_);
    // No range check at this level: SetMaximumUdpSegmentSize(9001) arrives here unchanged, and
    // refusing it is left to the endpoint.
    client_.SetUdpMtu(mtu);
}

// The member functions are defined in this source file, so other sources can link only against the
// endpoints instantiated here; a new endpoint type needs its own line. Explicit instantiation
// compiles every ordinary member, so an endpoint must offer each function called above, even one
// that nobody uses.
template class Client<Core::Client::LocalClient>;
template class Client<Core::Client::RemoteClient>;

} // namespace Veltrane::Engine
