#pragma once

#include "pal/diagnostics/exception.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Listings of folders and trees. None of them shows hidden entries: names
// that start with ".", the name "$RECYCLE.BIN", and paths that end in a
// carriage return; nor names ending in "." that are folders. Entry paths are
// the listed folder joined with the entry's name. A name that is not valid
// UTF-8, or holds a character unsafe on other systems, fails the listing
// (Pal::IO::Path::GetFileNameStrict) rather than going missing from it,
// unless the caller says what becomes of it (RefusedNameHandler). Only the
// entry's own name is judged, never the names of the folders above it.
//
// Names compare without regard to case (Pal::StringUtils::CompareIgnoreCase:
// ASCII letters folded, other bytes as they are), so "a" sorts before "B".
namespace Pal::IO::FileSystem {

// Fails where the name would not be valid on every system ('|', '"', ...).
bool IsHiddenEntry(const boost::filesystem::path& path);
// The same rules on the path's own name, whatever characters it holds;
// never fails.
bool HasHiddenName(const std::string& path);
// False for an empty or missing path, else IsHiddenEntry.
bool IsHidden(const boost::filesystem::path& path);

// Told of an entry that a listing leaves out because it refuses the
// entry's own name (not UTF-8, or unsafe on other systems), with the
// refusal; it may throw to end the listing. Hidden names are left out
// without it, whatever their characters.
using RefusedNameHandler =
    std::function<void(const boost::filesystem::path& entry, const Pal::RuntimeException& refusal)>;

// A folder's entries, folders first and then by name; with withParentEntry
// the folder's ".." entry is among them (first unless a name sorts before a
// dot). A regular file lists itself unless it is hidden. Special files are
// left out and traced at level 2. A folder that cannot be opened or read to
// its end fails with UnreadableFolderException, never listed as empty. The
// second form lists the other entries when one name is refused, and tells
// `refused` of it.
std::vector<boost::filesystem::path> ListDirectory(const boost::filesystem::path& path, bool withParentEntry);
std::vector<boost::filesystem::path> ListDirectory(const boost::filesystem::path& path, bool withParentEntry,
                                                   const RefusedNameHandler& refused);

// Regular files, respectively folders (links to folders count), in the order
// the system gives them. A non-empty pattern is an ECMAScript regular
// expression that must match the whole entry path, not only the name. A
// folder that cannot be read gives an empty list.
std::vector<boost::filesystem::path> ListFiles(const boost::filesystem::path& folder);
std::vector<boost::filesystem::path> ListFiles(const boost::filesystem::path& folder, const std::string& pattern);
std::vector<boost::filesystem::path> ListDirectories(const boost::filesystem::path& folder);
std::vector<boost::filesystem::path> ListDirectories(const boost::filesystem::path& folder,
                                                     const std::string& pattern);

// Everything below root, except special files: by depth, folders first within
// a depth, then by name. Links to folders are listed but not entered; hidden
// folders are entered. Folders that cannot be read are skipped quietly. The
// second form tells `refused` of each entry whose name it refuses instead
// of failing; what lies below such a folder is judged by its own names.
std::vector<boost::filesystem::path> ListRecursive(const boost::filesystem::path& root);
std::vector<boost::filesystem::path> ListRecursive(const boost::filesystem::path& root,
                                                   const RefusedNameHandler& refused);

// The tree an upload sends: ListRecursive's entries in its order, except
// that a symbolic link to a folder is listed as a folder and entered, so
// that the folder's tree goes under the link's name, as a link to a file
// goes as the file. Left out, each with a trace at level 3: a link that
// leads nowhere (to nothing, or round to itself), and a folder that leads
// back to one that holds it (the link's own folder or one above it, or one
// the walk went through to reach it), which would be entered without end.
// Names are listed whatever their characters, for the caller to refuse by
// their path; hidden entries are judged by their own name. A folder of the
// tree that cannot be read, root included, fails the walk with
// UnreadableFolderException, so that it never goes as an empty one.
std::vector<boost::filesystem::path> ListTreeFollowingLinks(const boost::filesystem::path& root);

// "Cannot read folder " with the quoted path, ": " and the system's reason
// ("Permission denied").
class UnreadableFolderException : public Pal::RuntimeException {
public:
    UnreadableFolderException(const boost::filesystem::path& folder, const std::string& reason);

    const std::string& Reason() const { return reason_; }

private:
    std::string reason_;
};

enum class PathSortAlgorithm : std::int32_t {
    KeepOrder = 0,
    ByName = 1,
    DirectoriesFirst = 2,
};
// Sorts in place, not stably: names equal but for case may end in either
// order. An algorithm outside the enumeration throws "Unsupported Path list
// sort algorithm".
void SortPaths(std::int32_t algorithm, std::vector<boost::filesystem::path>* paths);

bool CompareByName(const boost::filesystem::path& a, const boost::filesystem::path& b);
// Existing folders before everything else, then by name. Asks the file system
// about both sides on each call.
bool CompareDirectoriesFirst(const boost::filesystem::path& a, const boost::filesystem::path& b);

// Deletes the empty folders below root, deepest first, so a tree of empty
// folders goes in one call; root itself and hidden folders stay, and so does
// a folder that gains an entry while the call runs. Answers how many were
// deleted.
std::int32_t DeleteEmptyDirectories(const boost::filesystem::path& root);

} // namespace Pal::IO::FileSystem
