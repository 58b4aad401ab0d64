/*
 * Stands in for the application around a Veltrane server in tests: it answers the server's five
 * callback interfaces from memory and from share folders on disk, and runs a server on top of
 * them. A recorded callback first adds a line to calls_, then reads or changes state guarded by
 * mutex_; tests count these lines or wait for them. Disk operations turn a share name and a
 * relative path into a checked absolute path through Resolve before they touch the disk. mutex_ is
 * not recursive, so Record, ShareFolder and Resolve must be called without holding it.
 * RunningTestServer attaches the host, opens the server, and waits for its end before freeing it.
 */
#include "support/test_server_host.h"

#include "pal/diagnostics/exception.h"
#include "pal/io/directory_listing.h"
#include "pal/io/file_operations.h"
#include "pal/io/file_system.h"
#include "pal/io/mount_points.h"
#include "pal/io/path.h"
#include "pal/text/string_utils.h"
#include "support/tls_test_support.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <sstream>

namespace TestSupport {

namespace Types = Veltrane::Core::Types;
namespace Channel = Veltrane::Core::Common::Channel;
using Veltrane::Core::Common::User::UserAccountData;

namespace {

// The form in which user names serve as keys of accounts_ and are kept in connections_. Each
// lookup must go through it too, or "Alice" and "alice" would be two different users.
std::string Lower(const std::string& text)
{
    return Pal::StringUtils::ToLower(text);
}

// The account carries only a hash, made from the name and the password together, so the same
// password under another name needs a hash of its own. The plain password is handed to SetAccount
// separately, because AuthenticateUser compares with that one.
UserAccountData MakeAccount(const TestUser& user, bool administrator, bool readOnly, bool disabled,
                            const std::string& home)
{
    return UserAccountData(user.name, boost::none, administrator, readOnly, disabled,
                           Types::Network::UploadDownloadLimits(), home,
                           UserAccountData::MakePasswordHash(user.name, user.password));
}

} // namespace

// root_ must stay declared before machineData_ and userData_: members are built in the order of
// declaration, and both initializers already need the folder's path. On destruction the order is
// reversed, so the folder is removed after the two environment objects are gone.
TestServerHost::TestServerHost()
    : machineData_("VELTRANE_MACHINE_DATA_DIR", (root_ / "machine").c_str())
    , userData_("XDG_DATA_HOME", (root_ / "user").c_str())
{
    // The folders are made before a server can ask for them. shares_ is filled without the lock,
    // since no other thread can know the object yet; SetAccount below takes the lock itself.
    for (const char* share : {"Files", "Home"}) {
        boost::filesystem::create_directories(root_ / (std::string("shares/") + share));
        shares_.emplace_back(share, root_ / (std::string("shares/") + share), false, "");
    }
    // The flags are administrator, read-only and disabled, in this order, followed by the home
    // share: Reader has only the second set, Ghost only the third, and Homer none but the home
    // "Home".
    SetAccount(MakeAccount(Administrator, true, false, false, ""), Administrator.password);
    SetAccount(MakeAccount(Alice, false, false, false, ""), Alice.password);
    SetAccount(MakeAccount(Homer, false, false, false, "Home"), Homer.password);
    SetAccount(MakeAccount(Reader, false, true, false, ""), Reader.password);
    SetAccount(MakeAccount(Ghost, false, false, true, ""), Ghost.password);
}

TestServerHost::~TestServerHost() = default;

// Built from the name alone, without a look at shares_, so it needs no lock and does not fail for
// an unknown share. After SetMountPointInformation has given a share another folder, this still
// returns the one below "shares"; ShareFolder returns the registered one.
std::string TestServerHost::SharePath(const std::string& share) const
{
    return root_ / ("shares/" + share);
}

// Like the setters after it, this only stores the value under the lock and leaves no line in
// calls_. The matching getter returns it from its next call on; a value the server has already
// fetched is not pushed to it again.
void TestServerHost::SetBandwidthMaxima(const Types::Network::UploadDownloadLimits& maxima)
{
    std::lock_guard<std::mutex> lock(mutex_);
    maxima_ = maxima;
}

void TestServerHost::SetTransferReportEnabled(bool enabled)
{
    std::lock_guard<std::mutex> lock(mutex_);
    transferReportEnabled_ = enabled;
}

void TestServerHost::SetPreferredChannelType(const boost::optional<Types::IO::ChannelType>& type)
{
    std::lock_guard<std::mutex> lock(mutex_);
    preferredChannelType_ = type;
}

void TestServerHost::SetListenInterfaces(const std::vector<std::string>& addresses)
{
    std::lock_guard<std::mutex> lock(mutex_);
    listenInterfaces_ = addresses;
}

void TestServerHost::SetShareFreeSpace(const boost::optional<std::int64_t>& bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    shareFreeSpace_ = bytes;
}

void TestServerHost::SetDocumentMemoryBudget(std::size_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    documentMemoryBudget_ = bytes;
}

void TestServerHost::SetSessionsPerUserMaximum(std::size_t sessions)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sessionsPerUser_ = sessions;
}

void TestServerHost::SetOpeningTimeLimit(std::chrono::milliseconds limit)
{
    std::lock_guard<std::mutex> lock(mutex_);
    openingTimeLimit_ = limit;
}

// Replaces the account and its password together when the name is known in any case. Unlike
// SetUserAccountData it does not raise accountsVersion_.
void TestServerHost::SetAccount(const UserAccountData& account, const std::string& password)
{
    std::lock_guard<std::mutex> lock(mutex_);
    accounts_[Lower(account.GetUserName())] = Account{account, password};
}

std::vector<std::string> TestServerHost::Calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

// Counts on the copy that Calls() returns, so the lock is not held while comparing. The text is a
// plain prefix: "AuthenticateUser" also counts the lines of AuthenticateUserByConnectionID, while
// "AuthenticateUser " with the blank counts only the password logins.
std::size_t TestServerHost::CountCalls(const std::string& prefix) const
{
    std::size_t count = 0;
    for (const std::string& call : Calls())
        count += Pal::StringUtils::StartsWith(call, prefix) ? 1 : 0;
    return count;
}

void TestServerHost::ClearCalls()
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

// Looks through the calls made so far before it sleeps, so a call that came earlier satisfies it
// at once; use ClearCalls first to wait for a new one. On a timeout the condition is tested a last
// time and that result is returned.
bool TestServerHost::WaitForCall(const std::string& prefix, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return called_.wait_for(lock, timeout, [&] {
        // Runs with mutex_ held, which is why it reads calls_ directly: Calls() or CountCalls()
        // here would lock the mutex a second time.
        for (const std::string& call : calls_) {
            if (Pal::StringUtils::StartsWith(call, prefix))
                return true;
        }
        return false;
    });
}

// The server is given pointers to this object, not ownership, so the host must live for as long as
// the server can still call it.
void TestServerHost::Attach(Server::ServerMain& server)
{
    server.SetConfigurationCallback(this);
    server.SetUserManagementCallback(this);
    server.SetDiskOperationsCallback(this);
    server.SetUserReportCallback(this);
    server.SetTransferReportCallback(this);
}

// Takes mutex_ itself, so callers record first and lock afterwards. The line therefore appears
// before the operation has done its work: a test woken by WaitForCall for
// "SetConnectionConfiguration" may still read the old value. It also means that a call which then
// throws or is refused has its line.
void TestServerHost::Record(const std::string& call) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
    called_.notify_all();
}

// Returns a copy of the path, so it stays usable after the lock is released even if the shares are
// replaced meanwhile. The first share whose name matches wins.
std::string TestServerHost::ShareFolder(const std::string& share) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Types::IO::MountPointInformation& entry : shares_) {
        if (Pal::StringUtils::EqualsIgnoreCase(entry.GetDisplayName(), share))
            return entry.GetPhysicalRootPath();
    }
    Pal::ThrowRuntimeException("Unknown share: " + share);
}

// The way from a client's path to the disk for the operations below. It throws for an unknown
// share, for a relative path that fails the check and for a result outside the share, so callers
// need not test for an empty path.
boost::filesystem::path TestServerHost::Resolve(const std::string& share, const std::string& relativePath) const
{
    const std::string folder = ShareFolder(share);
    Pal::IO::Path::ValidateRelativePath(relativePath);
    const boost::filesystem::path path = Pal::IO::Path::CombineToPath(folder, relativePath);
    // The text was checked above; this checks the combined path as well. The containing folder is
    // the first argument: swapped, the call asks whether the share lies inside the path, which is
    // the question RemoveFilesOrDirectories and RenameFileOrDirectory put.
    if (!Pal::IO::FileSystem::IsInsideDirectory(folder, path))
        Pal::ThrowRuntimeException("Path leaves the share: " + relativePath);
    return path;
}

// ---- Configuration ----

boost::optional<std::uint32_t> TestServerHost::GetFileCreationMask()
{
    Record("GetFileCreationMask");
    return boost::none;
}

std::int32_t TestServerHost::GetTcpDataPort()
{
    Record("GetTcpDataPort");
    return 0;
}

std::int32_t TestServerHost::GetUdpDataPort()
{
    Record("GetUdpDataPort");
    return 0;
}

std::int32_t TestServerHost::GetControlPort()
{
    Record("GetControlPort");
    return 0;
}

boost::optional<Types::IO::ChannelType> TestServerHost::GetPreferredChannelType()
{
    // Recorded before the lock is taken, because Record locks mutex_ too and would block for good
    // if it were already held here. The getters and setters below keep the same order.
    Record("GetPreferredChannelType");
    std::lock_guard<std::mutex> lock(mutex_);
    return preferredChannelType_;
}

Types::Network::UploadDownloadLimits TestServerHost::GetBandwidthMaxima()
{
    Record("GetBandwidthMaxima");
    std::lock_guard<std::mutex> lock(mutex_);
    return maxima_;
}

bool TestServerHost::IsTransferReportEnabled()
{
    Record("IsTransferReportEnabled");
    std::lock_guard<std::mutex> lock(mutex_);
    return transferReportEnabled_;
}

std::vector<std::string> TestServerHost::GetListenInterfaces()
{
    Record("GetListenInterfaces");
    std::lock_guard<std::mutex> lock(mutex_);
    return listenInterfaces_;
}

Types::Configuration::ConnectionConfiguration TestServerHost::GetConnectionConfiguration()
{
    Record("GetConnectionConfiguration");
    std::lock_guard<std::mutex> lock(mutex_);
    return connectionConfiguration_;
}

// Replaces the whole configuration in memory; nothing is written to disk, so it lasts as long as
// the host object.
void TestServerHost::SetConnectionConfiguration(const Types::Configuration::ConnectionConfiguration& value)
{
    Record("SetConnectionConfiguration");
    std::lock_guard<std::mutex> lock(mutex_);
    connectionConfiguration_ = value;
}

// From here to GetOpeningTimeLimit the getters record nothing, so waiting for or counting their
// names finds no line. The certificate and the key come from the same helper because a TLS server
// needs the private key that belongs to its certificate.
std::string TestServerHost::GetFallbackCertificatePem()
{
    return NetworkTest::ServerCertificate().certificatePem;
}

std::string TestServerHost::GetFallbackPrivateKeyPem()
{
    return NetworkTest::ServerCertificate().pkcs8KeyPem;
}

std::size_t TestServerHost::GetDocumentMemoryBudget()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return documentMemoryBudget_;
}

std::size_t TestServerHost::GetSessionsPerUserMaximum()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sessionsPerUser_;
}

std::chrono::milliseconds TestServerHost::GetOpeningTimeLimit()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return openingTimeLimit_;
}

// ---- Users ----

bool TestServerHost::AuthenticateUser(const Types::Identifiers::ServerApplicationID&,
                                      const boost::optional<Types::Identifiers::ClientApplicationID>& clientApplicationID,
                                      const std::string& userName, const std::string& password,
                                      const Types::Network::UploadDownloadLimits&, UserAccountData& account,
                                      boost::optional<Types::Identifiers::ConnectionID>& connectionID,
                                      const std::string& remoteAddress)
{
    // The line holds the name and the address but not the password, since tests may print or
    // compare the recorded calls.
    Record("AuthenticateUser " + userName + " " + remoteAddress);
    std::lock_guard<std::mutex> lock(mutex_);
    // The name is matched without regard to case, the password exactly. An unknown name and a
    // wrong password both give false and leave the output arguments as they were. The disabled
    // flag is not looked at: Ghost with the right password gets true, and the flag reaches the
    // caller in the account data.
    const auto found = accounts_.find(Lower(userName));
    if (found == accounts_.end() || found->second.password != password)
        return false;
    account = found->second.data;
    // Each successful login gets a new ID, remembered with the user and the client application it
    // was issued to. Earlier entries stay, so several connections of one user can be confirmed
    // side by side by AuthenticateUserByConnectionID.
    connectionID = Types::Identifiers::ConnectionID::NewID();
    connections_[connectionID->ToString()] = IssuedConnection{Lower(userName), clientApplicationID};
    return true;
}

bool TestServerHost::AuthenticateUserByConnectionID(const Types::Identifiers::ServerApplicationID&,
                                                    const Types::Identifiers::ClientApplicationID& clientApplicationID,
                                                    const std::string& userName,
                                                    const Types::Identifiers::ConnectionID& connectionID,
                                                    UserAccountData& account, const std::string& remoteAddress)
{
    Record("AuthenticateUserByConnectionID " + userName + " " + remoteAddress);
    std::lock_guard<std::mutex> lock(mutex_);
    const auto issued = connections_.find(connectionID.ToString());
    const auto found = accounts_.find(Lower(userName));
    // The ID counts only for the user and the client application it was issued to. If the login
    // came without a client application, the stored optional is empty and differs from whatever ID
    // is given here, so that connection ID is refused. The iterators are tested before they are
    // used; the order of the conditions must stay.
    if (issued == connections_.end() || found == accounts_.end() || issued->second.userName != Lower(userName) ||
        issued->second.clientApplicationID != clientApplicationID)
        return false;
    // The account is read afresh, not kept from the login, so changes made in between by
    // SetUserAccountData show here, and a user removed since then is refused.
    account = found->second.data;
    return true;
}

boost::optional<Pal::IO::FileOwner> TestServerHost::GetFileOwner(const std::string& userName)
{
    Record("GetFileOwner " + userName);
    return boost::none;
}

std::int32_t TestServerHost::SetUserAccountData(const std::vector<UserAccountData>& accounts, bool replaceAll)
{
    Record("SetUserAccountData " + std::to_string(accounts.size()) + (replaceAll ? " replaceAll" : ""));
    std::lock_guard<std::mutex> lock(mutex_);
    // The new map is built aside and swapped in at the end. Without replaceAll it starts as a
    // copy, so accounts not named in the list stay; with it, they are dropped.
    std::map<std::string, Account> updated = replaceAll ? std::map<std::string, Account>() : accounts_;
    for (const UserAccountData& account : accounts) {
        // The old password is looked up in accounts_ and not in updated, which is empty at first
        // under replaceAll: existing users would lose their passwords otherwise. The account data
        // brings no plain password, so a name not known before gets an empty one; SetAccount sets
        // a real one.
        const auto old = accounts_.find(Lower(account.GetUserName()));
        updated[Lower(account.GetUserName())] =
            Account{account, old != accounts_.end() ? old->second.password : std::string()};
    }
    accounts_.swap(updated);
    // Counts up before returning: the version starts at 1, so the first change returns 2. A call
    // with an empty list raises it as well.
    return ++accountsVersion_;
}

// The order is that of the lower-case names, not of creation: at the start admin, alice, ghost,
// homer, reader.
std::vector<UserAccountData> TestServerHost::GetUserAccountData()
{
    Record("GetUserAccountData");
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<UserAccountData> result;
    for (const auto& entry : accounts_)
        result.push_back(entry.second.data);
    return result;
}

// An unknown name is no error here; it gives a default-made account, which the caller has to tell
// apart by its content.
UserAccountData TestServerHost::GetUserAccountDataByName(const std::string& userName)
{
    Record("GetUserAccountDataByName " + userName);
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = accounts_.find(Lower(userName));
    return found == accounts_.end() ? UserAccountData() : found->second.data;
}

// ---- Disk operations ----

std::vector<std::string> TestServerHost::GetMountPointNames()
{
    Record("GetMountPointNames");
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> names;
    for (const Types::IO::MountPointInformation& share : shares_)
        names.push_back(share.GetDisplayName());
    return names;
}

// Besides the display name each entry carries the last part of the folder's path. The two agree
// for the starting shares but may differ once SetMountPointInformation has registered a share
// under another name.
std::vector<Types::IO::MountPointData> TestServerHost::GetMountPoints()
{
    Record("GetMountPoints");
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Types::IO::MountPointData> result;
    for (const Types::IO::MountPointInformation& share : shares_)
        result.emplace_back(share.GetDisplayName(), Pal::IO::Path::GetFileName(share.GetPhysicalRootPath()),
                            share.GetPhysicalRootPath());
    return result;
}

std::vector<Types::IO::MountPointInformation> TestServerHost::GetMountPointInformation()
{
    Record("GetMountPointInformation");
    std::lock_guard<std::mutex> lock(mutex_);
    return shares_;
}

std::int32_t TestServerHost::SetMountPointInformation(const std::vector<Types::IO::MountPointInformation>& shares)
{
    Record("SetMountPointInformation " + std::to_string(shares.size()));
    // The whole list is checked before anything is stored, so one bad folder throws and leaves the
    // old shares and their version in place. Only folders below "shares" pass; the "machine" and
    // "user" folders beside it cannot become a share.
    for (const Types::IO::MountPointInformation& share : shares) {
        if (!Pal::IO::FileSystem::IsDirectory(share.GetPhysicalRootPath()) ||
            !Pal::IO::FileSystem::IsInsideDirectory(root_ / "shares", share.GetPhysicalRootPath()))
            Pal::ThrowRuntimeException("Share folder is not inside the storage folder: " + share.GetDisplayName());
    }
    std::lock_guard<std::mutex> lock(mutex_);
    shares_ = shares;
    return ++sharesVersion_;
}

std::vector<Channel::DiskStatus> TestServerHost::GetDiskStatus(std::int32_t& mountPointsVersion)
{
    Record("GetDiskStatus");
    std::vector<Channel::DiskStatus> result;
    // GetMountPointInformation locks and records on its own, so the lock must not be held here,
    // and one call of GetDiskStatus leaves two lines in calls_. Working on the returned copy keeps
    // the disk queries outside the lock.
    for (const Types::IO::MountPointInformation& share : GetMountPointInformation()) {
        Channel::DiskStatus status;
        status.name = share.GetDisplayName();
        // A share whose space cannot be found out is still listed, with the two sizes as a new
        // DiskStatus has them.
        if (const auto space = Pal::IO::FileSystem::GetFreeSpace(share.GetPhysicalRootPath())) {
            status.totalDiskSpace = static_cast<std::uint64_t>(space->GetTotal());
            status.freeDiskSpace = static_cast<std::uint64_t>(space->GetFree());
        }
        result.push_back(status);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    mountPointsVersion = sharesVersion_;
    return result;
}

std::string TestServerHost::GetAbsolutePath(const std::string& share, const std::string& relativePath)
{
    Record("GetAbsolutePath " + share + " " + relativePath);
    return Resolve(share, relativePath).string();
}

bool TestServerHost::RemoveFilesOrDirectories(const std::string& share, const std::vector<std::string>& relativePaths)
{
    Record("RemoveFilesOrDirectories " + share);
    // Resolves the complete list before the first deletion, so a bad path or the share itself
    // throws while the disk is still unchanged.
    std::vector<boost::filesystem::path> paths;
    for (const std::string& relativePath : relativePaths) {
        paths.push_back(Resolve(share, relativePath));
        // Resolve has already placed the path inside the share, so the share can lie inside the
        // path only if both are the same folder.
        if (Pal::IO::FileSystem::IsInsideDirectory(paths.back(), ShareFolder(share)))
            Pal::ThrowRuntimeException("Cannot remove the share itself: " + share);
    }
    bool all = true;
    // Delete stands to the left of && so that it runs for each path even after one has failed; the
    // other way round, the first failure would skip the rest. An empty list gives true.
    for (const boost::filesystem::path& path : paths)
        all = Pal::IO::FileSystem::Delete(path, true) && all;
    return all;
}

std::vector<Types::IO::RelativeFileInformation> TestServerHost::ListFileOrDirectory(const std::string& share,
                                                                                   const std::string& relativePath,
                                                                                   bool includeParentDirectoryInResult,
                                                                                   std::int32_t fileFolderTypes)
{
    Record("ListFileOrDirectory " + share + " " + relativePath);
    const boost::filesystem::path folder = Resolve(share, relativePath);
    std::vector<Types::IO::RelativeFileInformation> result;
    for (const boost::filesystem::path& entry :
         Pal::IO::FileSystem::ListDirectory(folder, includeParentDirectoryInResult)) {
        const bool directory = Pal::IO::FileSystem::IsDirectory(entry);
        // Bit 1 asks for files and bit 2 for folders. With 2, a file gives 2 & 1 = 0 and is
        // skipped, while a folder gives 2 & 2 = 2 and is kept; 3 lists both and 0 nothing.
        if ((fileFolderTypes & (directory ? 2 : 1)) == 0)
            continue;
        result.emplace_back(entry.filename().string(), Pal::IO::FileSystem::GetFileSize(entry),
                            static_cast<std::uint32_t>(Pal::IO::FileSystem::GetPermissions(entry)),
                            Pal::IO::FileSystem::GetLastWriteTime(entry), directory);
    }
    return result;
}

// Goes through GetMountPointNames, so calls_ gets the line of that method too, after its own. The
// true marks each share as a folder.
std::vector<Types::IO::RelativeFileInformation> TestServerHost::ListMountPoints()
{
    Record("ListMountPoints");
    std::vector<Types::IO::RelativeFileInformation> result;
    for (const std::string& name : GetMountPointNames())
        result.emplace_back(name, true);
    return result;
}

bool TestServerHost::CreateDirectory(const boost::optional<Pal::IO::FileOwner>&, const std::string& share,
                                     const std::string& relativePath)
{
    Record("CreateDirectory " + share + " " + relativePath);
    // False only for a folder that is there, as the server's own host.
    const boost::filesystem::path path = Resolve(share, relativePath);
    // The folder test has to come before the Exists test: a folder exists as well, and would
    // otherwise end in the exception instead of false.
    if (Pal::IO::FileSystem::IsDirectory(path))
        return false;
    if (Pal::IO::FileSystem::Exists(path))
        Pal::ThrowRuntimeException("Something other than a folder is there: " + relativePath);
    return Pal::IO::FileSystem::MakeDirectory(path);
}

Pal::IO::BytesTotalAndFree TestServerHost::GetCapacity(const std::string& share)
{
    Record("GetCapacity " + share);
    // The volume is asked even when a free space has been set, as its total is needed below; an
    // unknown share therefore throws in both cases.
    const auto space = Pal::IO::FileSystem::GetFreeSpace(ShareFolder(share));
    if (!space)
        Pal::ThrowRuntimeException("No capacity for the share " + share);
    std::lock_guard<std::mutex> lock(mutex_);
    // Tests whether a value was set, not whether it is above zero, so a full disk can be played
    // with 0. The total is raised where needed so that free never exceeds it: with a volume of
    // 500, a set value of 200 gives 500 and 200, and 800 gives 800 and 800.
    if (shareFreeSpace_)
        return Pal::IO::BytesTotalAndFree(std::max(space->GetTotal(), *shareFreeSpace_), *shareFreeSpace_);
    return *space;
}

bool TestServerHost::RenameFileOrDirectory(const boost::optional<Pal::IO::FileOwner>&, const std::string& share,
                                           const std::string& fromRelativePath, const std::string& toRelativePath,
                                           std::string& fromAbsolutePath, std::string& toAbsolutePath)
{
    Record("RenameFileOrDirectory " + share + " " + fromRelativePath + " " + toRelativePath);
    const boost::filesystem::path from = Resolve(share, fromRelativePath);
    const boost::filesystem::path to = Resolve(share, toRelativePath);
    // Refuses the share itself, a target that exists and a source that is missing, with false and
    // the two output paths untouched. The target must be tested here because a POSIX rename
    // silently replaces an existing file. Paths that Resolve rejects throw instead.
    if (Pal::IO::FileSystem::IsInsideDirectory(from, ShareFolder(share)) || Pal::IO::FileSystem::Exists(to) ||
        !Pal::IO::FileSystem::Exists(from))
        return false;
    // With the error code, a rename that the system refuses returns false and does not throw. The
    // absolute paths are filled in either way, so the caller can report what was tried.
    boost::system::error_code error;
    boost::filesystem::rename(from, to, error);
    fromAbsolutePath = from.string();
    toAbsolutePath = to.string();
    return !error;
}

void TestServerHost::GetMountPointPaths(const std::string& share, std::string& firstPath, std::string& rootPath)
{
    Record("GetMountPointPaths " + share);
    rootPath = ShareFolder(share);
    firstPath = rootPath;
}

// Keeps the order of the input, one result for each path. A single path that Resolve rejects
// throws, and no partial list comes back.
std::vector<std::string> TestServerHost::GetAbsolutePaths(const std::string& share,
                                                          const std::vector<std::string>& relativePaths)
{
    Record("GetAbsolutePaths " + share);
    std::vector<std::string> result;
    for (const std::string& relativePath : relativePaths)
        result.push_back(Resolve(share, relativePath).string());
    return result;
}

// ---- Reports ----

void TestServerHost::WriteRestartBanner()
{
    Record("WriteRestartBanner");
}

// Gives, for example, "WriteTransferStart <id> download 2 Files" for two files; only the number of
// files is kept, not their names.
void TestServerHost::WriteTransferStart(const Types::Identifiers::TransferID& transferID, bool isDownload,
                                        const std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset>& files,
                                        const std::string& share)
{
    Record("WriteTransferStart " + transferID.ToString() + (isDownload ? " download " : " upload ") +
           std::to_string(files.size()) + " " + share);
}

void TestServerHost::WriteFileCompleted(const Types::Identifiers::TransferID& transferID, Types::Transfer::FileEnd end,
                                        const boost::filesystem::path& path)
{
    // An end other than Sent or Unfinished adds no word, just the blank, so the path then follows
    // the ID directly.
    const char* how = end == Types::Transfer::FileEnd::Sent         ? " sent "
                      : end == Types::Transfer::FileEnd::Unfinished ? " unfinished "
                                                                    : " ";
    Record("WriteFileCompleted " + transferID.ToString() + how + path.string());
}

void TestServerHost::LoginSuccess(const std::string& userName, const Types::Identifiers::SessionID& sessionID,
                                  const std::string& remoteAddress)
{
    Record("LoginSuccess " + userName + " " + sessionID.ToString() + " " + remoteAddress);
}

void TestServerHost::LoginDone(const std::string& userName, const Types::Identifiers::SessionID& sessionID,
                               const std::string& remoteAddress)
{
    Record("LoginDone " + userName + " " + sessionID.ToString() + " " + remoteAddress);
}

// The reason comes last because it may hold blanks itself; what stands before it can still be
// matched as a prefix.
void TestServerHost::LoginFailure(const std::string& userName, const std::string& remoteAddress,
                                  const std::string& reason)
{
    Record("LoginFailure " + userName + " " + remoteAddress + " " + reason);
}

void TestServerHost::CreateMountDirectory(const std::string& absolutePath, const std::string& userName,
                                          const Types::Identifiers::SessionID&, const std::string&)
{
    Record("CreateMountDirectory " + absolutePath + " " + userName);
}

void TestServerHost::RemoveFileOrDirectory(const Types::IO::AbsoluteFileInformation& item,
                                           const std::string& userName, const Types::Identifiers::SessionID&,
                                           const std::string&)
{
    Record("RemoveFileOrDirectory " + item.GetPath().string() + " " + userName);
}

// Starts its line with the same word as the disk operation of this name. There the share follows,
// here the user name, so a test must include the next word to tell the request from the report.
void TestServerHost::RenameFileOrDirectory(const std::string& userName, const Types::Identifiers::SessionID&,
                                           const std::string&, const std::string& fromAbsolutePath,
                                           const std::string& toAbsolutePath)
{
    Record("RenameFileOrDirectory " + userName + " " + fromAbsolutePath + " " + toAbsolutePath);
}

// The state is recorded as its number. The fault text closes the line; without a fault the line
// ends in a blank, which a comparison with the full text has to include.
void TestServerHost::Transfer(const Types::Transfer::TransferData& transfer,
                              const std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset>& files,
                              const std::string&)
{
    Record("Transfer " + transfer.GetTransferID().ToString() + " state " +
           std::to_string(transfer.GetTransferState()) + " files " + std::to_string(files.size()) + " " +
           transfer.GetFaultString());
}

// Reports an empty log whatever the query asks; the count is set to 0 to agree with the empty
// list.
std::vector<Types::Report::UserReportLogRecord> TestServerHost::GetUserReportLogInformation(
    const Types::Report::UserReportLogQuery&, std::int32_t& totalNumberOfRecords)
{
    Record("GetUserReportLogInformation");
    totalNumberOfRecords = 0;
    return {};
}

std::string TestServerHost::GetServerLogInformation()
{
    Record("GetServerLogInformation");
    return "the test server's log";
}

// ---- Running a server ----

RunningTestServer::RunningTestServer(TestServerHost& host)
    : serverID_(Types::Identifiers::ServerApplicationID::NewID()), server_(std::make_unique<Server::ServerMain>())
{
    host.Attach(*server_);
    stopped_ = server_->Open(serverID_);
}

// The text that Stop returns is dropped here; a test that wants to see a failure must call Stop
// itself first.
RunningTestServer::~RunningTestServer()
{
    Stop();
}

// May be called more than once: server_ is empty after the first call, and later ones, the
// destructor's included, return an empty text at once. Get() must not be used afterwards, as it
// dereferences that pointer.
std::string RunningTestServer::Stop()
{
    if (!server_)
        return std::string();
    std::string failure;
    try {
        server_->Stop();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // The server may be freed only after its work has ended, hence the wait before reset, also
    // when Stop has thrown. Waiting on a future without a state is undefined, so valid() is asked
    // first. Unlike get(), wait() does not rethrow an exception held in the future, which matters
    // since the destructor comes through here.
    if (stopped_.valid())
        stopped_.wait();
    server_.reset();
    return failure;
}

} // namespace TestSupport
