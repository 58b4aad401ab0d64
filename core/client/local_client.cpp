/*
 * Runs file operations on the machine's own mount points and answers whatever would need a server
 * with constants. A file operation looks the share name up in a map of root paths, joins the
 * relative path to the root and hands the result to the Pal file system calls. The share list, the
 * root map and their version number are the state behind this; they are filled at construction and
 * read again by GetOverallStatus. In between, the other operations work with the shares as last
 * read, so a volume mounted since then is unknown to them. The session, administration and
 * transfer methods neither read nor change that state.
 */
#include "core/client/local_client.h"

#include "core/common/channel/transfer_status_record.h"
#include "core/common/filer/listing_type_filter.h"
#include "core/types/configuration/operating_system_type.h"
#include "core/types/exceptions/user_exception.h"
#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/io/directory_listing.h"
#include "pal/io/file_operations.h"
#include "pal/io/file_system.h"
#include "pal/io/mount_points.h"
#include "pal/io/path.h"
#include "pal/text/string_utils.h"

#include <map>
#include <utility>

namespace Veltrane::Core::Client {

using Types::IO::MountPointData;
using Types::IO::RelativeFileInformation;

namespace {

// GetClientID returns a reference, so the default-constructed value needs static storage; a local
// or temporary would leave the caller with a dangling reference.
const Pal::Guid& NilGuid()
{
    static const Pal::Guid nil;
    return nil;
}

} // namespace

struct LocalClient::Impl {
    explicit Impl(const Types::Identifiers::ClientApplicationID& id) : applicationID(id) { RefreshShares(); }

    // A new list only when a share came, went or changed; then the version
    // moves on.
    void RefreshShares()
    {
        // Both containers are built in locals first. If reading the mount points throws, the
        // members still hold the previous, matching pair. For a duplicate name the list keeps both
        // entries, while emplace keeps the first root in the map.
        std::vector<MountPointData> shares;
        std::map<std::string, std::string> roots;
        for (const auto& point : Pal::IO::GetMountPoints()) {
            shares.emplace_back(point.GetName(), Pal::IO::Path::GetFileName(point.GetPath()), point.GetPath());
            roots.emplace(point.GetName(), point.GetPath());
        }
        // Vector equality compares position by position, so the same shares in a different order
        // also count as a change.
        if (shares == localShares)
            return;
        localShares = std::move(shares);
        shareRoots = std::move(roots);
        // Goes up by one per changed reading, however many shares differ. The list starts empty,
        // so the first reading that finds a share moves the version from 0 to 1; two volumes
        // appearing together later move it from 1 to 2.
        ++sharesVersion;
    }

    // Exact, case-sensitive lookup in the map as last read. The returned reference points into
    // shareRoots, so it must not be kept across a RefreshShares, which may replace the map.
    const std::string& ResolveMountPoint(const std::string& mountPoint) const
    {
        if (mountPoint.empty())
            Pal::ThrowRuntimeException("Local mount point name must be specified.");
        const auto found = shareRoots.find(mountPoint);
        if (found == shareRoots.end())
            Pal::ThrowRuntimeException("Mount point name must correspond to an existing local mount point.");
        return found->second;
    }

    // Failures to resolve the share or to list the folder itself reach the caller; a failure on a
    // single entry costs that entry alone.
    std::vector<RelativeFileInformation> ListDirectory(const std::string& mountPoint, const std::string& relativePath,
                                                       Types::IO::FileFolderTypes types) const
    {
        const std::string folder = Pal::IO::Path::Combine(ResolveMountPoint(mountPoint), relativePath);
        const auto entries = Pal::IO::FileSystem::ListDirectory(folder, false);
        // The prefix must end in exactly one slash for the cut below to work. Folder
        // "/Volumes/Data" becomes "/Volumes/Data/" (14 characters), so "/Volumes/Data/a.txt" is
        // listed as "a.txt". The folder "/" already ends in a slash; a second one would make "//",
        // which "/a.txt" does not start with.
        std::string prefix = folder;
        if (prefix.empty() || prefix.back() != '/')
            prefix += '/';
        std::vector<RelativeFileInformation> listing;
        for (const auto& entry : entries) {
            const std::string path = entry.string();
            // An entry can vanish or be unreadable between the listing and the queries below. The
            // type filter is inside the try as well, so its exceptions are handled the same way.
            try {
                if (!Common::Filer::MatchesFileFolderTypes(path, types))
                    continue;
                // A path that does not begin with the prefix is kept whole instead of being cut at
                // the wrong place.
                const std::string relative =
                    Pal::StringUtils::StartsWith(path, prefix) ? path.substr(prefix.size()) : path;
                // The arguments are evaluated before the vector is touched, so a query that throws
                // leaves no partial entry behind.
                listing.emplace_back(relative, Pal::IO::FileSystem::GetFileSize(entry),
                                     static_cast<std::uint32_t>(Pal::IO::FileSystem::GetPermissions(entry)),
                                     Pal::IO::FileSystem::GetLastWriteTime(entry),
                                     Pal::IO::FileSystem::IsDirectory(entry));
            } catch (const std::exception&) {
                // The level is checked first so that the message is not built when warnings are
                // off.
                if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning))
                    Pal::Diagnostics::Trace(
                        Pal::Diagnostics::TraceLevel::Warning, "Unable to add to list: \"" + path + "\"");
            }
        }
        return listing;
    }

    // Asks the system anew on each call. A share without an answer is an error here, whereas
    // GetOverallStatus just leaves it out of its disks.
    Pal::IO::BytesTotalAndFree Capacity(const std::string& mountPoint) const
    {
        const auto space = Pal::IO::FileSystem::GetFreeSpace(ResolveMountPoint(mountPoint));
        if (!space)
            Pal::ThrowRuntimeException("Cannot determine capacity of mountpoint");
        return *space;
    }

    // Kept, read by no operation.
    const Types::Identifiers::ClientApplicationID applicationID;
    // Replaced together with shareRoots, so that a name handed out by GetMountPoints also
    // resolves.
    std::vector<MountPointData> localShares;
    std::map<std::string, std::string> shareRoots; // share name -> root path
    std::int32_t sharesVersion = 0;
};

LocalClient::LocalClient(const Types::Identifiers::ClientApplicationID& applicationID)
    : impl_(std::make_unique<Impl>(applicationID))
{
}

// Defaulted here, not in the header, because deleting or moving the unique_ptr's Impl needs the
// complete type.
LocalClient::~LocalClient() = default;
// The source is left with a null impl_. The share operations dereference that pointer, so a
// moved-from client may be assigned to or destroyed but not asked for files.
LocalClient::LocalClient(LocalClient&& other) noexcept = default;
LocalClient& LocalClient::operator=(LocalClient&& other) noexcept = default;

// A present but default-constructed ID, unlike the connection and session IDs below, which are
// absent. A test for presence therefore succeeds here.
boost::optional<Types::Identifiers::ServerApplicationID> LocalClient::GetVeltraneID() const
{
    return Types::Identifiers::ServerApplicationID();
}

boost::optional<Types::Identifiers::ConnectionID> LocalClient::GetConnectionID() const { return boost::none; }
boost::optional<Types::Identifiers::SessionID> LocalClient::GetSessionID() const { return boost::none; }
boost::optional<Types::IO::ChannelType> LocalClient::GetChannelType() const { return Types::IO::ChannelType::Tcp; }

boost::optional<Types::Network::BandwidthBitsPerSecond> LocalClient::GetUploadBandwidthLimit() const
{
    return boost::none;
}

boost::optional<Types::Network::BandwidthBitsPerSecond> LocalClient::GetDownloadBandwidthLimit() const
{
    return boost::none;
}

std::string LocalClient::GetHostName() const { return std::string(); }
// The local endpoint answers as the system it was made for did.
std::int32_t LocalClient::GetOperatingSystemType() const
{
    return Types::Configuration::OperatingSystemType::Darwin;
}

boost::optional<Common::Rpc::MajorMinorVersion> LocalClient::GetServerSoftwareVersion() const
{
    return Common::Rpc::MajorMinorVersion();
}

std::string LocalClient::GetUserName() const { return std::string(); }

boost::optional<Common::Channel::OverallStatus> LocalClient::GetOverallStatus()
{
    // Must come before the loop and before sharesVersion is read below, so that the disks and the
    // version describe the same reading.
    impl_->RefreshShares();
    std::vector<Common::Channel::DiskStatus> disks;
    // Walks the map, so the disks come in order of share name, not in the order the mount points
    // were found.
    for (const auto& [name, root] : impl_->shareRoots) {
        const auto space = Pal::IO::FileSystem::GetFreeSpace(root);
        // A share whose space cannot be read is missing from the disks but stays in the share list
        // and can still be used by name.
        if (space)
            disks.push_back({name, static_cast<std::uint64_t>(space->GetTotal()),
                             static_cast<std::uint64_t>(space->GetFree())});
    }
    return Common::Channel::OverallStatus(Types::Identifiers::SessionID(), Pal::Time::DateTimeOffset(), std::string(),
                                          Types::Identifiers::ServerApplicationID(), std::string(), std::string(),
                                          std::move(disks), impl_->sharesVersion, nullptr, {});
}

boost::optional<std::chrono::seconds> LocalClient::GetTimeout() const { return boost::none; }
bool LocalClient::IsTryingToReconnect() const { return false; }
const Pal::Guid& LocalClient::GetClientID() const { return NilGuid(); }

// Ignores its arguments and changes nothing; the file operations work without a preceding Open.
Types::Identifiers::SessionID LocalClient::Open(const std::string&, const std::string&, const std::string&,
                                                const boost::optional<Types::IO::ChannelType>&,
                                                Types::Configuration::ClientType)
{
    return Types::Identifiers::SessionID();
}

Types::Identifiers::SessionID LocalClient::OpenByConnectionID(const std::string&, const std::string&,
                                                              const Types::Identifiers::ConnectionID&,
                                                              const boost::optional<Types::IO::ChannelType>&,
                                                              Types::Configuration::ClientType)
{
    return Types::Identifiers::SessionID();
}

// Nothing is released: the shares stay usable afterwards, and IsClosed still answers false.
void LocalClient::Close() {}
bool LocalClient::IsClosed() const { return false; }
void LocalClient::ReconnectControlChannel() {}
void LocalClient::MarkControlChannelLost() {}

std::string LocalClient::GetAbsolutePath(const std::string& mountPoint, const std::string& relativePath) const
{
    return Pal::IO::Path::Combine(impl_->ResolveMountPoint(mountPoint), relativePath);
}

boost::optional<bool> LocalClient::IsSimulated() const { return false; }
// Returns a copy, so a later refresh does not alter what the caller holds. The "Actual" variants
// here and below give the same results as their plain counterparts.
std::vector<MountPointData> LocalClient::GetMountPoints() { return impl_->localShares; }
std::vector<MountPointData> LocalClient::GetActualMountPoints() { return impl_->localShares; }

std::vector<RelativeFileInformation> LocalClient::GetFileList(const std::string& mountPoint,
                                                              const std::string& relativePath,
                                                              Types::IO::FileFolderTypes types)
{
    return impl_->ListDirectory(mountPoint, relativePath, types);
}

std::vector<RelativeFileInformation> LocalClient::GetActualFileList(const std::string& mountPoint,
                                                                    const std::string& relativePath,
                                                                    Types::IO::FileFolderTypes types)
{
    return impl_->ListDirectory(mountPoint, relativePath, types);
}

// True is the single value returned, so a failure can reach the caller only as an exception.
bool LocalClient::CreateDirectory(const std::string& mountPoint, const std::string& relativePath)
{
    Pal::IO::FileSystem::MakeDirectory(Pal::IO::Path::CombineToPath(impl_->ResolveMountPoint(mountPoint), relativePath),
                                       boost::optional<Pal::IO::FileOwner>());
    return true;
}

bool LocalClient::RemoveFilesOrDirectories(const std::string& mountPoint,
                                           const std::vector<std::string>& relativePaths)
{
    // The whole list is checked before the first deletion, since an empty path names nothing below
    // the share and would leave its root as the target. For {"a", ""} the call throws and "a" is
    // still there.
    for (const auto& path : relativePaths)
        if (path.empty())
            Types::Exceptions::ThrowUserException(Types::Exceptions::UserErrors::RemovePathMissing);
    bool removedAll = true;
    for (const auto& path : relativePaths) {
        // Resolved outside the try, so an unknown share is thrown to the caller and not counted as
        // a failed removal. With an empty list the loop never runs: the share name goes unchecked
        // and the result is true.
        const auto target = Pal::IO::Path::CombineToPath(impl_->ResolveMountPoint(mountPoint), path);
        bool removed = false;
        // One failed removal must not stop the rest; an exception leaves removed at false and the
        // loop goes on.
        try {
            removed = Pal::IO::FileSystem::Delete(target, true);
        } catch (const std::exception& e) {
            if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning))
                Pal::Diagnostics::Trace(
                    Pal::Diagnostics::TraceLevel::Warning, "Removing \"" + path + "\" failed: " + e.what());
        }
        // Delete has already run by now, so the short circuit skips no work. Results true, false,
        // true give false, with the third path removed all the same.
        removedAll = removedAll && removed;
    }
    return removedAll;
}

void LocalClient::RenameFileOrDirectory(const std::string& mountPoint, const std::string& fromRelative,
                                        const std::string& toRelative)
{
    // One root serves both ends, so a rename stays within a single share name. The reference
    // remains valid because nothing here refreshes the shares.
    const std::string& root = impl_->ResolveMountPoint(mountPoint);
    if (!Pal::IO::FileSystem::Move(Pal::IO::Path::CombineToPath(root, fromRelative),
                                   Pal::IO::Path::CombineToPath(root, toRelative)))
        Pal::ThrowRuntimeException("Could not rename file or directory.");
}

Pal::IO::BytesTotalAndFree LocalClient::GetCapacity(const std::string& mountPoint)
{
    return impl_->Capacity(mountPoint);
}

Pal::IO::BytesTotalAndFree LocalClient::GetActualCapacity(const std::string& mountPoint)
{
    return impl_->Capacity(mountPoint);
}

std::vector<Types::IO::AbsoluteFileInformation> LocalClient::ResolveFileDifferences(const boost::filesystem::path&,
                                                                                    const std::vector<std::string>&,
                                                                                    const std::string&,
                                                                                    const boost::filesystem::path&)
{
    return {};
}

boost::optional<bool> LocalClient::IsAdministrator() const { return false; }
boost::optional<bool> LocalClient::IsReadOnly() const { return false; }
boost::optional<bool> LocalClient::IsLockedToHome() const { return false; }
// True although the list of sessions is empty: a caller that asks gets zero entries, not a
// refusal.
boost::optional<bool> LocalClient::CanGetOverallStatusOfAllSessions() const { return true; }
boost::optional<bool> LocalClient::SupportsConnectionPreferences() const { return false; }
std::vector<Common::Channel::OverallStatus> LocalClient::GetOverallStatusOfAllSessions() { return {}; }
void LocalClient::SetMountPointInformation(const std::vector<Types::IO::MountPointInformation>&) {}
std::vector<Types::IO::MountPointInformation> LocalClient::GetMountPointInformation() { return {}; }

Types::Configuration::AdvancedInformationRecord LocalClient::GetAdvancedInformation()
{
    return Types::Configuration::AdvancedInformationRecord();
}

void LocalClient::SetAdvancedInformation(const boost::optional<Types::IO::ChannelType>&) {}
void LocalClient::SetUserAccountData(const std::vector<Common::User::UserAccountData>&, bool) {}
std::vector<Common::User::UserAccountData> LocalClient::GetUserAccountData() { return {}; }

std::vector<Types::Report::UserReportLogRecord> LocalClient::GetUserReportLogInformation(
    const Pal::Time::LocalDateTime&, const Pal::Time::LocalDateTime&)
{
    return {};
}

std::string LocalClient::GetServerLogInformation() { return std::string(); }

// The rvalue reference is not moved from, so the caller's unique_ptr still owns the job after the
// call.
void LocalClient::EnqueueTransfer(std::unique_ptr<Types::Job::IUploadDownload>&&) {}
void LocalClient::RemoveTransfer(Types::Job::IUploadDownload*&) {}

bool LocalClient::PeekTransfer(Types::Job::IUploadDownload** transfer) const
{
    // The out pointer is optional. When given, it is nulled before returning false, so that the
    // caller is not left with a stale job; FindTransfer does the same.
    if (transfer != nullptr)
        *transfer = nullptr;
    return false;
}

bool LocalClient::FindTransfer(const Types::Identifiers::TransferID&, Types::Job::IUploadDownload** ret) const
{
    if (ret != nullptr)
        *ret = nullptr;
    return false;
}

std::size_t LocalClient::GetTransferCount() const { return 0; }

// Returns at once without looking at the sources or the share name, so even an unknown share
// raises no error here. Download behaves alike.
Types::Identifiers::TransferSessionIDs LocalClient::Upload(const std::string&, const std::string&, const std::string&,
                                                           const std::vector<boost::filesystem::path>&,
                                                           const std::string&, const std::string&,
                                                           const boost::optional<Types::Network::BandwidthBitsPerSecond>&,
                                                           bool)
{
    return Types::Identifiers::TransferSessionIDs(Types::Identifiers::TransferID(), Types::Identifiers::SessionID());
}

Types::Identifiers::TransferSessionIDs LocalClient::Download(const std::string&, const std::string&,
                                                             const std::string&, const std::string&,
                                                             const std::vector<std::string>&, const std::string&,
                                                             const boost::optional<Types::Network::BandwidthBitsPerSecond>&,
                                                             bool)
{
    return Types::Identifiers::TransferSessionIDs(Types::Identifiers::TransferID(), Types::Identifiers::SessionID());
}

bool LocalClient::CancelTransfer(const Types::Identifiers::TransferID&) { return false; }
bool LocalClient::IsCurrentSession(const Types::Identifiers::SessionID&) { return false; }
// Does not wait, whatever the timeout. A caller that then asks GetTransferEndState gets Aborted
// for every ID, including the one Upload or Download returned, so a transfer requested here is
// never reported as completed.
bool LocalClient::WaitForTransferEnd(const Types::Identifiers::TransferID&, std::chrono::milliseconds) { return true; }

boost::optional<std::uint32_t> LocalClient::GetTransferEndState(const Types::Identifiers::TransferID&)
{
    return Common::Channel::TransferState::Aborted;
}
// The limit is dropped: GetDynamicBandwidth still returns none afterwards. SetUdpMtu and GetUdpMtu
// relate in the same way.
void LocalClient::SetDynamicBandwidth(const boost::optional<Types::Network::BandwidthBitsPerSecond>&) {}

boost::optional<Types::Network::BandwidthBitsPerSecond> LocalClient::GetDynamicBandwidth()
{
    return boost::none;
}

boost::optional<std::int32_t> LocalClient::GetUdpMtu() { return boost::none; }
void LocalClient::SetUdpMtu(std::int32_t) {}

} // namespace Veltrane::Core::Client
