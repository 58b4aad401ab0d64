/*
 * Lists folders and trees, sorts paths and removes empty folders. The sorted listings collect
 * entries from a walk, drop some by type and by name, and order the rest at the end; ListFiles and
 * ListDirectories skip the sort. The name rule is passed in as a function: either IsHiddenEntry,
 * whose exception on a refused name ends the listing, or a wrapper that reports the refusal and
 * carries on. ListTreeFollowingLinks has a walk of its own, because it enters links and must carry
 * with each pending folder the chain of folders that led there. No state is kept between calls.
 */
#include "pal/io/directory_listing.h"

#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/io/directory_entries.h"
#include "pal/io/file_operations.h"
#include "pal/io/file_system.h"
#include "pal/io/path.h"
#include "pal/system/system_info.h"
#include "pal/text/string_utils.h"

#include <boost/filesystem/operations.hpp>
#include <boost/system/error_code.hpp>

#include <boost/optional.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <regex>
#include <sstream>
#include <utility>

namespace fs = boost::filesystem;

namespace Pal::IO::FileSystem {
namespace {

// One entry of a tree walk, before sorting.
struct FileSystemEntry {
    fs::path path;
    std::int32_t depth = 0; // 0 for the entries of the walked folder itself
    bool isDirectory = false;
};

// A folder a walk has entered, and the one it entered it from.
struct EnteredFolder {
    dev_t device;
    ino_t inode;
    // Null for the root. Shared, because sibling folders waiting in the queue point to the same
    // parent, which must live until the last of them is done.
    std::shared_ptr<const EnteredFolder> from;
};

// Follows the chain from a folder up to the root. Device and inode are compared together, since an
// inode number is unique only within its device.
bool IsOnTheWay(const EnteredFolder* way, const struct stat& folder)
{
    for (; way != nullptr; way = way->from.get())
        if (way->device == folder.st_dev && way->inode == folder.st_ino)
            return true;
    return false;
}

void TraceLeftOutOfTransfer(const char* what, const fs::path& path)
{
    // The level is asked first so that the message is not built when nobody will see it.
    if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Info))
        Pal::Diagnostics::Trace(
            Pal::Diagnostics::TraceLevel::Info, std::string("Left out of a transfer, ") + what + ": " + path.string());
}

// By depth, folders first within a depth, then by name.
std::vector<fs::path> SortedByDepth(std::vector<FileSystemEntry>& entries)
{
    // Stable, so names that differ only in case keep the order in which the walk found them.
    std::stable_sort(entries.begin(), entries.end(), [](const FileSystemEntry& a, const FileSystemEntry& b) {
        if (a.depth != b.depth)
            return a.depth < b.depth;
        if (a.isDirectory != b.isDirectory)
            return a.isDirectory;
        return CompareByName(a.path, b.path);
    });
    std::vector<fs::path> result;
    result.reserve(entries.size());
    for (auto& entry : entries)
        result.push_back(std::move(entry.path));
    return result;
}

void TraceNotListed(const fs::path& path)
{
    if (!Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning))
        return;
    std::ostringstream text;
    text << "Not a regular file or directory: " << path;
    Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Warning, text.str());
}

// Calls visit(path, depth) for every entry below root, breadth first. Real
// folders are entered, links to folders are not.
template <typename Visit>
void ForEachEntryBelow(const fs::path& root, Visit visit)
{
    std::deque<std::pair<fs::path, std::int32_t>> pending{{root, 0}};
    while (!pending.empty()) {
        // Moved out before pop_front destroys the element; the callback below then adds to the
        // same queue.
        const auto [folder, depth] = std::move(pending.front());
        pending.pop_front();
        // The depth is captured by an initializer because C++17 lambdas cannot capture a
        // structured binding directly.
        Detail::ForEachDirectoryEntry(folder, [&, depth = depth](const fs::path& path) {
            // The visitor has no say in whether a folder is entered: one it ignores, such as a
            // hidden folder, is still queued and its contents are visited.
            visit(path, depth);
            boost::system::error_code error;
            // symlink_status looks at the link itself, so a link to a folder is not queued and
            // cannot send the walk round in a circle.
            if (fs::symlink_status(path, error).type() == fs::directory_file && !error)
                pending.emplace_back(path, depth + 1);
        });
    }
}

std::vector<fs::path> ListByType(const fs::path& folder, const std::string& pattern, bool (*hasType)(const fs::path&))
{
    boost::optional<std::regex> matcher;
    // Compiled once, before the walk, so a malformed pattern throws std::regex_error even for an
    // empty folder. Without a pattern the matcher stays empty and lets everything through.
    if (!pattern.empty())
        matcher.emplace(pattern, std::regex::ECMAScript);
    std::vector<fs::path> result;
    Detail::ForEachDirectoryEntry(folder, [&](const fs::path& path) {
        // The type is tested first, so a refused name fails the listing only on an entry of the
        // wanted type. For "/d/a.txt" the pattern "a\.txt" finds nothing, while ".*\.txt" matches.
        if (hasType(path) && !IsHiddenEntry(path) && (!matcher || std::regex_match(path.native(), *matcher)))
            result.push_back(path);
    });
    return result;
}

bool IsExistingDirectory(const fs::path& path)
{
    return !path.empty() && IsDirectory(path);
}

// Folders first, then by name; each path's status is asked once, so the sort
// sees one consistent order even while the folder changes.
void SortDirectoriesFirst(std::vector<fs::path>& paths)
{
    std::vector<std::pair<bool, fs::path>> keyed;
    keyed.reserve(paths.size());
    // The move is only a cast until the pair is built, and by then the status has been taken, so
    // the check still sees the full path.
    for (auto& path : paths)
        keyed.emplace_back(IsExistingDirectory(path), std::move(path));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first;
        return CompareByName(a.second, b.second);
    });
    for (std::size_t i = 0; i < paths.size(); ++i)
        paths[i] = std::move(keyed[i].second);
}

// Whether a listing leaves the entry out by its name.
using NameJudge = std::function<bool(const fs::path&)>;

// Hidden entries are left out, and so is one whose name is refused, after
// `refused` was told of it; a hidden name needs no word, whatever it holds.
NameJudge LeavingRefusedNamesOut(const RefusedNameHandler& refused)
{
    // Holds the handler by reference, so the judge must not outlive it; the callers use it only
    // within their own call.
    return [&refused](const fs::path& entry) {
        try {
            return IsHiddenEntry(entry);
        } catch (const Pal::RuntimeException& refusal) {
            // IsHiddenEntry checks characters before the leading dot, so it throws for ".a|b" too.
            // Asking again by name alone keeps that entry silent, while "a|b" is reported.
            if (!HasHiddenName(entry.native()))
                refused(entry, refusal);
            // Reached when the handler returns; if it throws, its exception leaves the listing
            // instead.
            return true;
        }
    };
}

[[noreturn]] void ThrowWithPath(const char* text, const fs::path& path)
{
    auto m = Pal::MessageStream();
    m << text << path;
    Pal::ThrowRuntimeException(m);
}

std::vector<fs::path> ListDirectoryJudgingNames(const fs::path& path, bool withParentEntry, const NameJudge& leftOut)
{
    std::vector<fs::path> result;
    if (withParentEntry) {
        // A single file is listed without a parent entry: there is no folder
        // listing for ".." to lead out of.
        if (IsDirectory(path))
            result.push_back(Pal::IO::Path::Combine(path.native(), ".."));
        else if (!IsFile(path))
            ThrowWithPath("Not a valid file or path: ", path);
    }
    Pal::ThrowIfEmpty(path.native(), "fullpath");
    boost::system::error_code error;
    // Follows links, so a link to a folder is listed as that folder, with the entries under the
    // link's path.
    const fs::file_type type = fs::status(path, error).type();
    if (error || type == fs::file_not_found || type == fs::status_error)
        ThrowWithPath("File or directory does not exist: ", path);

    if (type == fs::regular_file) {
        if (!leftOut(path))
            result.push_back(path);
    } else if (type == fs::directory_file) {
        const auto unread = Detail::ForEachDirectoryEntryChecked(path, [&](const fs::path& entry) {
            if (Pal::IO::Path::IsDotDirectory(entry.native()))
                return;
            // Comes before the name check, so a special file with a refused name is traced and
            // skipped rather than failing the listing.
            if (IsSpecialFile(entry)) {
                TraceNotListed(entry);
                return;
            }
            if (!leftOut(entry))
                result.push_back(entry);
        });
        // Entries read before the error are discarded with the exception, so a partial listing
        // does not pass for a full one.
        if (unread)
            throw UnreadableFolderException(path, unread.message());
    } else {
        ThrowWithPath("Error retrieving information, not a regular file or directory: ", path);
    }
    // The ".." entry is sorted with the rest: it is a folder, so it precedes files, but "/d/!a" as
    // a folder comes before "/d/..".
    SortDirectoriesFirst(result);
    return result;
}

std::vector<fs::path> ListRecursiveJudgingNames(const fs::path& root, const NameJudge& leftOut)
{
    std::vector<FileSystemEntry> entries;
    ForEachEntryBelow(root, [&](const fs::path& path, std::int32_t depth) {
        if (IsSpecialFile(path) || leftOut(path))
            return;
        // is_directory follows links, so a link to a folder sorts among the folders although the
        // walk does not enter it.
        entries.push_back({path, depth, fs::is_directory(path)});
    });
    return SortedByDepth(entries);
}

} // namespace

bool HasHiddenName(const std::string& path)
{
    if (!path.empty() && path.back() == '\r')
        return true;
    // A backslash separates too, so "x\.y" has the name ".y" and is hidden. A path ending in a
    // separator has an empty name and is not hidden.
    const std::size_t separator = path.find_last_of("/\\");
    const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    return (!name.empty() && name.front() == '.') || name == "$RECYCLE.BIN";
}

bool IsHiddenEntry(const fs::path& path)
{
    const std::string& text = path.native();
    // Must precede the strict check, so that a path ending in a carriage return is simply hidden,
    // whatever else its name holds.
    if (!text.empty() && text.back() == '\r')
        return true;
    Pal::IO::Path::GetFileNameStrict(text); // for its refusals
    return HasHiddenName(text);
}

bool IsHidden(const fs::path& path)
{
    // The order matters: an empty or missing path answers false before its name can be refused
    // with an exception.
    return !path.empty() && Exists(path) && IsHiddenEntry(path);
}

std::vector<fs::path> ListFiles(const fs::path& folder)
{
    return ListFiles(folder, "");
}

std::vector<fs::path> ListFiles(const fs::path& folder, const std::string& pattern)
{
    return ListByType(folder, pattern, [](const fs::path& path) { return IsFile(path); });
}

std::vector<fs::path> ListDirectories(const fs::path& folder)
{
    return ListDirectories(folder, "");
}

std::vector<fs::path> ListDirectories(const fs::path& folder, const std::string& pattern)
{
    return ListByType(folder, pattern, [](const fs::path& path) { return IsDirectory(path); });
}

std::vector<fs::path> ListDirectory(const fs::path& path, bool withParentEntry)
{
    return ListDirectoryJudgingNames(path, withParentEntry, IsHiddenEntry);
}

std::vector<fs::path> ListDirectory(const fs::path& path, bool withParentEntry, const RefusedNameHandler& refused)
{
    return ListDirectoryJudgingNames(path, withParentEntry, LeavingRefusedNamesOut(refused));
}

std::vector<fs::path> ListRecursive(const fs::path& root)
{
    return ListRecursiveJudgingNames(root, IsHiddenEntry);
}

std::vector<fs::path> ListRecursive(const fs::path& root, const RefusedNameHandler& refused)
{
    return ListRecursiveJudgingNames(root, LeavingRefusedNamesOut(refused));
}

std::vector<fs::path> ListTreeFollowingLinks(const fs::path& root)
{
    struct stat rootStatus {};
    // stat follows links, so root may itself be a link to a folder. A missing root, or one that is
    // no folder, gives an empty list.
    if (::stat(root.c_str(), &rootStatus) != 0 || !S_ISDIR(rootStatus.st_mode))
        return {};
    struct PendingFolder {
        fs::path path;
        std::int32_t depth;
        std::shared_ptr<const EnteredFolder> way;
    };
    std::deque<PendingFolder> pending;
    pending.push_back(
        {root, 0, std::make_shared<const EnteredFolder>(EnteredFolder{rootStatus.st_dev, rootStatus.st_ino, nullptr})});
    std::vector<FileSystemEntry> entries;
    while (!pending.empty()) {
        const PendingFolder folder = std::move(pending.front());
        pending.pop_front();
        const auto unread = Detail::ForEachDirectoryEntryChecked(folder.path, [&](const fs::path& path) {
            struct stat status {};
            if (::lstat(path.c_str(), &status) != 0) {
                if (errno == ENOENT)
                    return; // gone since the folder was read
                // Names that can be read but not looked up: a folder
                // without its search permission.
                throw UnreadableFolderException(folder.path, Pal::System::ErrorText(errno));
            }
            // Remembered now, because the stat below overwrites the link's own status with its
            // target's. From there on type, device and inode are those of the target.
            const bool isLink = S_ISLNK(status.st_mode);
            if (isLink && ::stat(path.c_str(), &status) != 0) {
                TraceLeftOutOfTransfer("a symbolic link that leads nowhere", path);
                return;
            }
            // Judges the link's name, not its target's, and does not throw on odd characters.
            const bool hidden = HasHiddenName(path.native());
            // The chain starts at root, so it cannot show a link to a folder above it: with root
            // "/r/a", a link to "/r" is not on the way and needs the second test. Only folders on
            // this path count, so two sibling links to one unrelated folder are both entered.
            if (S_ISDIR(status.st_mode)) {
                // Entered, it would lead round to itself without end.
                if (IsOnTheWay(folder.way.get(), status) || (isLink && IsInsideDirectory(path, folder.path))) {
                    TraceLeftOutOfTransfer("a link back to a folder that holds it", path);
                    return;
                }
                // Only the entry is withheld. The folder is queued regardless, so ".cfg" is
                // missing from the result while ".cfg/a.txt" is in it.
                if (!hidden)
                    entries.push_back({path, folder.depth, true});
                pending.push_back({path, folder.depth + 1,
                                   std::make_shared<const EnteredFolder>(
                                       EnteredFolder{status.st_dev, status.st_ino, folder.way})});
            } else if (S_ISREG(status.st_mode) && !hidden) {
                entries.push_back({path, folder.depth, false});
            }
        });
        if (unread)
            throw UnreadableFolderException(folder.path, unread.message());
    }
    return SortedByDepth(entries);
}

UnreadableFolderException::UnreadableFolderException(const fs::path& folder, const std::string& reason)
    : Pal::RuntimeException([&] {
        // The message is built in a lambda because the base class needs it before the
        // constructor's body could run.
        auto m = Pal::MessageStream();
        m << "Cannot read folder " << folder << ": " << reason;
        return m.str();
    }()),
      reason_(reason)
{
}

void SortPaths(std::int32_t algorithm, std::vector<fs::path>* paths)
{
    // Checked before the algorithm, so a null list throws even when the order is to be kept.
    Pal::ThrowIfNull(paths, "paths");
    switch (static_cast<PathSortAlgorithm>(algorithm)) {
    case PathSortAlgorithm::KeepOrder:
        return;
    case PathSortAlgorithm::ByName:
        std::sort(paths->begin(), paths->end(), CompareByName);
        return;
    case PathSortAlgorithm::DirectoriesFirst:
        SortDirectoriesFirst(*paths);
        return;
    }
    Pal::ThrowRuntimeException("Unsupported Path list sort algorithm");
}

bool CompareByName(const fs::path& a, const fs::path& b)
{
    // Compares whole paths, so entries of equal depth from different folders group by folder:
    // "/r/a/z" comes before "/r/b/c".
    return Pal::StringUtils::CompareIgnoreCase(a.native(), b.native()) < 0;
}

bool CompareDirectoriesFirst(const fs::path& a, const fs::path& b)
{
    // The answers can change between calls, which would give a sort an inconsistent order;
    // SortDirectoriesFirst therefore asks once for each path beforehand.
    const bool aIsDirectory = IsExistingDirectory(a);
    const bool bIsDirectory = IsExistingDirectory(b);
    if (aIsDirectory != bIsDirectory)
        return aIsDirectory;
    return CompareByName(a, b);
}

std::int32_t DeleteEmptyDirectories(const fs::path& root)
{
    Pal::ThrowIfEmpty(root.native(), "fullpath");
    if (!IsDirectory(root))
        return 0;
    std::vector<FileSystemEntry> folders;
    ForEachEntryBelow(root, [&](const fs::path& path, std::int32_t depth) {
        // All folders are gathered before any is deleted, so a refused name throws while the tree
        // is still untouched.
        if (IsDirectory(path) && !IsHiddenEntry(path))
            folders.push_back({path, depth, true});
    });
    // Children go before their parents. With a, a/b and a/b/c at depths 0, 1 and 2, removing c
    // empties b, removing b empties a, and the answer is 3.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const FileSystemEntry& a, const FileSystemEntry& b) { return a.depth > b.depth; });
    std::int32_t deleted = 0;
    for (const auto& folder : folders) {
        if (!IsDirectoryEmpty(folder.path))
            continue;
        // A plain removal, which refuses a folder that is no longer empty: a
        // file written into it since the check stays, and so does its folder.
        boost::system::error_code error;
        // remove answers false for a folder that has vanished meanwhile, so only folders this call
        // removed are counted.
        if (fs::remove(folder.path, error) && !error)
            ++deleted;
    }
    return deleted;
}

} // namespace Pal::IO::FileSystem
