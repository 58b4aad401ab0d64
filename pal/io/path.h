#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

// Text-level path functions. Paths are UTF-8 texts with "/" as the
// separator; positions are byte positions. Nothing here reads or writes file
// contents.
namespace Pal::IO::Path {

// Joins with exactly one "/" at the seam, then turns every backslash into
// "/". An empty side gives the other side unchanged.
std::string Combine(const std::string& left, const std::string& right);
boost::filesystem::path CombineToPath(const std::string& left, const std::string& right);

// Every backslash becomes "/"; nothing else changes.
std::string Normalize(const std::string& path);
std::string Normalize(std::string&& path);

// Splits at the last "/" or backslash: the directory ("/" for a separator at
// position 0, empty without one), the name without its extension, and the
// extension after the name's last "." (no dot). Fails for an empty path.
void SplitPath(const std::string& path, std::string* directory, std::string* name, std::string* extension);

// One trailing "/" is ignored. Fails for an empty path.
std::string GetDirectoryName(const std::string& path);
// One trailing "/" is ignored; "/" stays "/".
std::string GetFileName(const std::string& path);
// The name after the last "/" or backslash, for names that must be safe on
// any file system: fails for a network-share path, and for a name (the
// folders before it are not judged) with control characters, '"', '<', '>'
// or '|' ("Path has invalid characters") or that is not UTF-8 ("Path is not
// valid UTF-8: " and the quoted path with every byte outside printable
// ASCII written as "\xHH").
std::string GetFileNameStrict(const std::string& path);
// What GetFileNameStrict refuses in a text, network-share prefix aside: the
// first malformed UTF-8 sequence or unsafe character, whichever comes first.
enum class NameFault { None, InvalidCharacters, NotUtf8 };
NameFault FindNameFault(const std::string& text);
// The text with every byte outside printable ASCII, and the backslash, as
// "\xHH", so that a name that is not text can still be told in a message.
std::string EscapeBytes(const std::string& text);
// From the name's last "." on, the dot included; empty without one.
std::string GetExtension(const std::string& path);

// "frame0012.dpx" gives "frame", "0012" and ".dpx": the number is the last
// run of digits before the last ".". False when there is none.
bool SplitNumberedFileName(const std::string& name, std::string* prefix, std::string* number, std::string* suffix);

// "/Volumes/Data/x" gives the root "/Volumes" and the rest "Data/x".
void SplitAbsolutePath(const std::string& fullPath, std::string* root, std::string* rest);

// Whether a component of the path, split at "/" and backslash, is "..":
// "a..b" and "..x" are names, "a/../b" leads up.
bool HasParentComponent(const std::string& path);

// Refuses relative paths that could leave the folder they are joined to:
// a drive letter, a leading "/" or backslash, a ".." component (split at "/" and
// backslash, which Combine turns into "/"), and NUL or control bytes.
void ValidateRelativePath(const std::string& relativePath);

bool IsRootPath(const std::string& path);
bool HasDriveLetter(const std::string& path);
bool IsAbsolutePath(const std::string& path);

// True for an existing directory whose text ends in "." (or ".."). The
// directory scans skip such entries.
bool IsCurrentDirectoryPath(const std::string& path);
bool IsParentDirectoryPath(const std::string& path);
bool IsDotDirectory(const std::string& path);

// The running executable's full path; empty when the system gives none.
std::string GetExecutablePath();
std::string GetExecutableDirectory();
std::string GetLogDirectory();
std::string GetTempDirectory();

// The two domains of application data folders.
enum class FolderDomain : int {
    User = -32763,  // per user: $XDG_DATA_HOME, else ~/.local/share
    Local = -32765, // machine-wide: /var/lib or $VELTRANE_MACHINE_DATA_DIR
};

// The domain's application data folder. Nothing is created.
std::string GetSpecialFolder(FolderDomain domain);
// The domain's folder joined with first and then second.
std::string GetUserApplicationDataPath(const std::string& first, const std::string& second);
std::string GetMachineApplicationDataPath(const std::string& first, const std::string& second);

// Turns a user-entered path into an absolute one: "~" and "~user" expand to
// home folders (an empty user after "~" means userName), other texts are
// taken from "/", and the result is resolved by the system when it exists.
std::string ResolveUserPath(const std::string& path, const std::string& userName);

} // namespace Pal::IO::Path
