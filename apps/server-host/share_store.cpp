/*
 * Keeps the list of shares in memory and in an XML file, and maps share names to folders and disk
 * paths back to share names. A change passes validation, then the file, then memory, so the list
 * in use is one that has been saved. Folders are tested against the storage folder when a share is
 * new or changed, and again each time GetFolder hands one out, because the disk can change in
 * between. The mutex guards the list and its version.
 */
#include "apps/server-host/share_store.h"

#include "core/common/rpc/mount_point_lists.h"
#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/io/file_operations.h"
#include "pal/io/file_system.h"
#include "pal/io/path.h"
#include "pal/text/peer_text.h"
#include "pal/text/string_utils.h"
#include "pal/xml/xml.h"

#include <boost/filesystem/operations.hpp>
#include <boost/optional.hpp>

#include <algorithm>
#include <utility>

namespace Veltrane::Applications::ServerHost {

namespace IO = Core::Types::IO;

std::vector<IO::MountPointInformation> ReadShares(const std::string& path)
{
    tinyxml2::XMLDocument document;
    Pal::Xml::LoadFile(path, document);
    std::vector<IO::MountPointInformation> shares =
        Core::Common::Rpc::ReadMountPointInformations(Pal::Xml::GetRequiredChildElement(&document, "data"));
    // The store writes a name or folder up to a NUL byte: one that reads
    // with a NUL (URL-decoded) was not written here, would not read back the
    // same once rewritten, and names a folder no system call sees.
    for (const IO::MountPointInformation& share : shares) {
        if (share.GetDisplayName().find('\0') != std::string::npos ||
            share.GetPhysicalRootPath().find('\0') != std::string::npos)
            Pal::ThrowRuntimeException("The share store " + path + " holds a NUL byte in share " +
                                       Pal::PeerText::ForTrace(share.GetDisplayName()));
    }
    return shares;
}

void WriteShares(const std::vector<IO::MountPointInformation>& shares, const std::string& path)
{
    tinyxml2::XMLDocument document;
    {
        // The block ends the data element's wrapper before the document is saved.
        Pal::Xml::XmlNewElement data(&document, "data");
        Pal::Xml::SetStringAttribute("version", "1.0", data.Element());
        Core::Common::Rpc::WriteMountPointInformations(shares, data.Element());
    }
    Pal::Xml::SaveFileOptions options;
    options.ReplaceAtomically = true;
    Pal::Xml::SaveFile(document, path, options);
}

namespace {

// The one test of a share's folder against the storage folder: both with
// their links resolved.
bool LeadsInside(const std::string& storage, const std::string& folder)
{
    return Pal::IO::FileSystem::IsInsideDirectory(storage, folder);
}

// Where a folder leads once its links are resolved, as far as they can be.
std::string WhereItLeads(const std::string& folder)
{
    // The error-code form is used because this only supplies text for a message; throwing here
    // would replace the failure being reported. Parts of the path that do not exist are kept as
    // they are written.
    boost::system::error_code error;
    const boost::filesystem::path resolved = boost::filesystem::weakly_canonical(folder, error);
    return error ? "nowhere it can resolve (" + error.message() + ")" : resolved.string();
}

std::string LeadsOutsideText(const std::string& name, const std::string& storage, const std::string& folder)
{
    return "The folder of share " + Pal::PeerText::ForTrace(name) + " leads outside the storage folder " + storage +
           ": " + Pal::IO::Path::EscapeBytes(folder) + " leads to " + Pal::IO::Path::EscapeBytes(WhereItLeads(folder));
}

// The share of that name (in any case) in the stored list keeps this very
// folder.
bool IsStoredAsIs(const IO::MountPointInformation& share, const std::vector<IO::MountPointInformation>& stored)
{
    // Names match in any case but folders must match exactly, so "/srv/a" changed to "/srv/a/"
    // counts as a new folder and is checked in full.
    return std::any_of(stored.begin(), stored.end(), [&share](const IO::MountPointInformation& old) {
        return Pal::StringUtils::EqualsIgnoreCase(old.GetDisplayName(), share.GetDisplayName()) &&
               old.GetPhysicalRootPath() == share.GetPhysicalRootPath();
    });
}

} // namespace

// Throws at the first fault and changes nothing, so callers can run it before they write. The
// stored list decides which shares skip the folder checks; with an empty one, every share is
// checked in full.
void ValidateShares(const std::vector<IO::MountPointInformation>& shares, const std::string& storage,
                    const std::vector<IO::MountPointInformation>& stored)
{
    for (std::size_t index = 0; index < shares.size(); ++index) {
        const IO::MountPointInformation& share = shares[index];
        if (share.GetDisplayName().empty())
            Pal::ThrowRuntimeException("A share has no name: " + share.GetPhysicalRootPath());
        // Comparing with earlier shares only is enough to meet each pair once: the third share is
        // compared with the first and second.
        for (std::size_t other = 0; other < index; ++other) {
            if (Pal::StringUtils::EqualsIgnoreCase(shares[other].GetDisplayName(), share.GetDisplayName()))
                Pal::ThrowRuntimeException("Share name given twice: " + share.GetDisplayName());
        }
        // Checked when it was stored: a folder that went since (a home
        // deleted on disk) must not block every later change of the shares.
        if (IsStoredAsIs(share, stored)) {
            // A missing folder is only traced here. An unchanged share is not tested against the
            // storage folder either; GetFolder does that on use.
            if (!Pal::IO::FileSystem::IsDirectory(share.GetPhysicalRootPath()) &&
                Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning))
                Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Warning,
                    "The folder of share " + share.GetDisplayName()
                        + " is missing; the share is kept: " + Pal::IO::Path::EscapeBytes(share.GetPhysicalRootPath()));
            continue;
        }
        // The folder's name is listed in its parent share, and its path
        // travels in the share list.
        if (Pal::IO::Path::FindNameFault(share.GetPhysicalRootPath()) != Pal::IO::Path::NameFault::None)
            Pal::ThrowRuntimeException("The folder of share " + share.GetDisplayName() +
                                       " is no text the server can list or send (a control byte, '\"', '<', '>', "
                                       "'|', or not UTF-8): " +
                                       Pal::IO::Path::EscapeBytes(share.GetPhysicalRootPath()));
        // The folder must exist before it is asked where it leads; the order of the two tests
        // keeps a missing folder from reaching the second.
        if (!Pal::IO::FileSystem::IsDirectory(share.GetPhysicalRootPath()) ||
            !LeadsInside(storage, share.GetPhysicalRootPath()))
            Pal::ThrowRuntimeException("The folder of share " + share.GetDisplayName() + " is no folder inside " +
                                       storage + ": " + share.GetPhysicalRootPath());
    }
}

// Takes the list as given, without ValidateShares, so a share whose folder has gone or moved does
// not stop the store from being made.
ShareStore::ShareStore(std::string file, std::string storage, std::vector<IO::MountPointInformation> shares)
    : file_(std::move(file)), storage_(std::move(storage)), shares_(std::move(shares))
{
}

// Returns a copy, so the caller can go through it without the lock while Replace changes the list.
std::vector<IO::MountPointInformation> ShareStore::GetAll() const
{
    Pal::Threading::LockGuard lock(mutex_);
    return shares_;
}

// The number grows by one with each successful Replace, so a caller can compare it with an earlier
// one to see whether the list changed.
std::int32_t ShareStore::GetVersion() const
{
    Pal::Threading::LockGuard lock(mutex_);
    return version_;
}

std::string ShareStore::GetFolder(const std::string& name) const
{
    // The share is copied out so that the lock is released before the disk is examined; a slow
    // disk then does not hold up other users of the list.
    boost::optional<IO::MountPointInformation> found;
    {
        Pal::Threading::LockGuard lock(mutex_);
        for (const IO::MountPointInformation& share : shares_) {
            if (Pal::StringUtils::EqualsIgnoreCase(share.GetDisplayName(), name)) {
                found = share;
                break;
            }
        }
    }
    if (!found)
        Pal::ThrowRuntimeException("Unknown share: " + Pal::PeerText::Cut(name));
    // Checked on every use: a folder checked when it was stored may have
    // been swapped for a link since.
    const std::string& folder = found->GetPhysicalRootPath();
    // Throws rather than returning the folder, so a caller never receives a path that failed the
    // test.
    if (!IsInsideStorage(folder))
        Pal::ThrowRuntimeException(LeadsOutsideText(found->GetDisplayName(), storage_, folder));
    return folder;
}

// Takes no lock, as it reads only the storage folder and not the list.
bool ShareStore::IsInsideStorage(const std::string& folder) const
{
    return LeadsInside(storage_, folder);
}

void ShareStore::TraceSharesLeadingOutside() const
{
    // Leaves early because each test below goes to the disk, which would be wasted if nothing is
    // traced.
    if (!Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning))
        return;
    // Works on the copy from GetAll, so the lock is not held while disks are examined and lines
    // are traced.
    for (const IO::MountPointInformation& share : GetAll()) {
        if (!IsInsideStorage(share.GetPhysicalRootPath()))
            Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Warning,
                LeadsOutsideText(share.GetDisplayName(), storage_, share.GetPhysicalRootPath()) +
                    "; its requests are refused");
    }
}

// The lock covers all the steps, so two changes cannot mix their file and memory updates. If
// validation or writing throws, the list and version stay as they were. Code in here must not call
// GetAll, GetVersion or GetFolder, which take the same lock.
std::int32_t ShareStore::Replace(const std::vector<IO::MountPointInformation>& shares)
{
    Pal::Threading::LockGuard lock(mutex_);
    // The current list is the stored one, so shares that keep their folder pass even if it has
    // gone missing.
    ValidateShares(shares, storage_, shares_);
    WriteShares(shares, file_);
    shares_ = shares;
    return ++version_;
}

std::string ShareStore::DescribePath(const std::string& absolutePath) const
{
    Pal::Threading::LockGuard lock(mutex_);
    // Points into the guarded list, so it may be used only while the lock is held, which lasts
    // until the return.
    const IO::MountPointInformation* best = nullptr;
    std::size_t bestLength = 0;
    for (const IO::MountPointInformation& share : shares_) {
        std::string root = share.GetPhysicalRootPath();
        // The closing slash keeps a root from matching half a name: "/srv/data/" does not match
        // "/srv/database".
        if (!Pal::StringUtils::EndsWith(root, '/'))
            root += '/';
        // The longest root wins, so nested shares resolve to the inner one: with roots
        // "/srv/data/" (10) and "/srv/data/sub/" (14), "/srv/data/sub/x" belongs to the second.
        // The slash added to the path lets a share's own folder match as well.
        if (root.size() > bestLength && Pal::StringUtils::StartsWith(absolutePath + '/', root)) {
            best = &share;
            bestLength = root.size();
        }
    }
    // A path outside all shares is returned unchanged.
    if (best == nullptr)
        return absolutePath;
    // For the share's own folder the root is one longer than the path: "/srv/data" has 9
    // characters against 10, and substr(10) would throw, so the rest is empty.
    const std::string rest = bestLength <= absolutePath.size() ? absolutePath.substr(bestLength) : std::string();
    return Pal::IO::Path::Combine(best->GetDisplayName(), rest);
}

} // namespace Veltrane::Applications::ServerHost
