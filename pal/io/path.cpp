/*
 * Takes path texts apart and joins them by scanning for separators, and builds absolute locations
 * from the environment, the user database and the file system. Combine is the common joint: the
 * application data getters and the home expansion in ResolveUserPath go through it. SplitPath,
 * GetFileNameStrict and HasParentComponent split at both separators, whereas GetDirectoryName,
 * GetFileName and GetExtension know only "/", so a text with backslashes has to pass through
 * Normalize before those. Refused input ends in a runtime exception, and nothing is remembered
 * between calls.
 */
#include "pal/io/path.h"

#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/io/file_system.h"
#include "pal/system/system_info.h"
#include "pal/text/string_utils.h"
#include "pal/text/text_encoding.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <memory>
#include <utility>
#include <vector>

#include <utf8.h>

namespace Pal::IO::Path {

namespace {

const char* const Separators = "/\\";

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// "X:/", the root of a Windows drive.
bool IsDriveRoot(const std::string& path)
{
    return path.size() == 3 && IsAsciiLetter(path[0]) && path[1] == ':' && path[2] == '/';
}

// Outputs that a caller passes as null are not wanted.
void Assign(std::string* output, std::string value)
{
    if (output != nullptr)
        *output = std::move(value);
}

void Clear(std::string* output)
{
    if (output != nullptr)
        output->clear();
}

[[noreturn]] void ThrowPathIsEmpty()
{
    Pal::ThrowRuntimeException("Path is empty");
}

[[noreturn]] void ThrowInvalidCharacters()
{
    Pal::ThrowRuntimeException("Path has invalid characters");
}

[[noreturn]] void ThrowNotUtf8(const std::string& path)
{
    auto m = Pal::MessageStream();
    // Streaming a boost path adds quotes and escapes with '&', so the backslashes that EscapeBytes
    // wrote come out single.
    m << "Path is not valid UTF-8: " << boost::filesystem::path(EscapeBytes(path));
    Pal::ThrowRuntimeException(m);
}

enum class HomeLookup { ByName, ByUserId };

// The home folder from the user database. Returns false with errno set when
// the lookup fails or finds no entry.
bool LookUpHome(HomeLookup kind, const std::string& userName, std::string* home)
{
    // The entry's texts, pw_dir among them, live in this buffer, so the home folder is copied out
    // before returning.
    std::vector<char> buffer(1024);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = kind == HomeLookup::ByName
            ? getpwnam_r(userName.c_str(), &entry, buffer.data(), buffer.size(), &found)
            : getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit. The buffer doubles from 1024 bytes up to 1 MiB; if
        // that is still too small, ERANGE is reported as the failure.
        if (error == ERANGE && buffer.size() < 1024 * 1024) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (found == nullptr) {
            // These calls return their error instead of setting errno, and a user who does not
            // exist comes back as 0 with a null result, so ENOENT stands in for that case.
            errno = error != 0 ? error : ENOENT;
            return false;
        }
        *home = entry.pw_dir != nullptr ? entry.pw_dir : "";
        return true;
    }
}

std::string ApplicationDataPath(FolderDomain domain, const std::string& first, const std::string& second)
{
    return Combine(Combine(GetSpecialFolder(domain), first), second);
}

} // namespace

std::string Combine(const std::string& left, const std::string& right)
{
    if (left.empty())
        return right;
    if (right.empty())
        return left;
    const bool leftHasSeparator = left.back() == '/';
    const bool rightHasSeparator = right.front() == '/';
    std::string joined;
    // When just one side brings the slash, plain joining is enough. Otherwise one is added or the
    // left one is dropped: "a" and "b", like "a/" and "/b", give "a/b".
    if (leftHasSeparator != rightHasSeparator)
        joined = left + right;
    else if (!leftHasSeparator)
        joined = left + "/" + right;
    else
        joined = left.substr(0, left.size() - 1) + right;
    return Normalize(std::move(joined));
}

boost::filesystem::path CombineToPath(const std::string& left, const std::string& right)
{
    return boost::filesystem::path(Combine(left, right));
}

// The temporary copy selects the rvalue overload; passing path itself would call this same
// function without end.
std::string Normalize(const std::string& path) { return Normalize(std::string(path)); }

std::string Normalize(std::string&& path)
{
    // Replacing byte by byte cannot damage UTF-8, since every byte of a multi-byte character is
    // 0x80 or above and so never equals a backslash.
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    // path has a name and is therefore an lvalue; before C++20 the text would be copied here
    // without std::move.
    return std::move(path);
}

void SplitPath(const std::string& path, std::string* directory, std::string* name, std::string* extension)
{
    // The outputs are emptied before anything can throw, so a refused path leaves no text from an
    // earlier call in them.
    Clear(directory);
    Clear(name);
    Clear(extension);
    if (path.empty())
        ThrowPathIsEmpty();

    const std::size_t separator = path.find_last_of(Separators);
    std::string fileName = path;
    if (separator != std::string::npos) {
        Assign(directory, separator == 0 ? std::string("/") : path.substr(0, separator));
        fileName = path.substr(separator + 1);
    }
    // Searching the name alone keeps dots in folder names out of it. "/a.b/c.tar.gz" gives "/a.b",
    // "c.tar" and "gz"; ".profile" gives an empty name and the extension "profile".
    const std::size_t dot = fileName.rfind('.');
    if (dot != std::string::npos) {
        Assign(extension, fileName.substr(dot + 1));
        fileName.resize(dot);
    }
    Assign(name, std::move(fileName));
}

std::string GetDirectoryName(const std::string& path)
{
    if (path.empty())
        ThrowPathIsEmpty();
    std::string text = path;
    if (text.back() == '/')
        text.pop_back();
    // Only "/" itself becomes empty by losing its slash, and the root is its own directory. In the
    // same way "/a/b/" gives "/a", "/a" gives "/" and "a" gives an empty text.
    if (text.empty())
        return "/";
    const std::size_t separator = text.rfind('/');
    if (separator == std::string::npos)
        return "";
    if (separator == 0)
        return "/";
    return text.substr(0, separator);
}

std::string GetFileName(const std::string& path)
{
    if (path.empty())
        return "";
    std::string text = path;
    // Just one slash goes: "/a/b/" gives "b", but "/a/b//" still ends in a slash and gives an
    // empty name.
    if (text.back() == '/')
        text.pop_back();
    if (text.empty())
        return path;
    const std::size_t separator = text.rfind('/');
    if (separator == std::string::npos)
        return text;
    return text.substr(separator + 1);
}

NameFault FindNameFault(const std::string& text)
{
    auto position = text.begin();
    while (position != text.end()) {
        std::uint32_t codePoint = 0;
        try {
            // next moves position past one whole character and throws on a malformed or cut-off
            // sequence. As the scan runs left to right, a '<' ahead of a bad byte is reported as
            // InvalidCharacters, not NotUtf8.
            codePoint = utf8::next(position, text.end());
        } catch (const utf8::exception&) {
            return NameFault::NotUtf8;
        }
        if (codePoint < 32 || codePoint == '"' || codePoint == '<' || codePoint == '>' || codePoint == '|')
            return NameFault::InvalidCharacters;
    }
    return NameFault::None;
}

std::string EscapeBytes(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, so that every "\x" in the result begins an escape and
        // cannot come from the text itself.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            escaped += c;
        } else {
            escaped += "\\x" + Pal::Encoding::HexEncode(&byte, 1);
        }
    }
    return escaped;
}

std::string GetFileNameStrict(const std::string& path)
{
    if (path.empty())
        return "";
    // Tested on the whole path before splitting, because the name cut from a share path no longer
    // shows the two leading backslashes.
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\')
        ThrowInvalidCharacters();
    const std::size_t separator = path.find_last_of(Separators);
    std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    // The name alone: what the folders above it are called is theirs to
    // answer for, so one odd folder name does not refuse its whole tree.
    switch (FindNameFault(name)) {
    case NameFault::NotUtf8:
        // No break is needed, as both throwing helpers are [[noreturn]] and control cannot run
        // into the next case.
        ThrowNotUtf8(path);
    case NameFault::InvalidCharacters:
        ThrowInvalidCharacters();
    case NameFault::None:
        break;
    }
    return name;
}

std::string GetExtension(const std::string& path)
{
    // Going through the file name first means that "/a.b/c" has no extension, although its folder
    // has a dot.
    const std::string name = GetFileName(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return "";
    return name.substr(dot);
}

bool SplitNumberedFileName(const std::string& name, std::string* prefix, std::string* number, std::string* suffix)
{
    Clear(prefix);
    Clear(number);
    Clear(suffix);
    const std::size_t dot = name.rfind('.');
    // A dot at position 0 has nothing before it to search, and dot - 1 would wrap around and make
    // the search cover the whole name.
    if (dot == std::string::npos || dot == 0)
        return false;
    // The digits need not touch the dot: "shot12_v.dpx" gives "shot", "12" and "_v.dpx". Of
    // several runs the last one wins, so "a1b22.dpx" has the prefix "a1b".
    const std::size_t lastDigit = name.find_last_of("0123456789", dot - 1);
    if (lastDigit == std::string::npos)
        return false;
    std::size_t firstDigit = lastDigit;
    while (firstDigit > 0 && IsAsciiDigit(name[firstDigit - 1]))
        --firstDigit;
    Assign(prefix, name.substr(0, firstDigit));
    Assign(number, name.substr(firstDigit, lastDigit - firstDigit + 1));
    Assign(suffix, name.substr(lastDigit + 1));
    return true;
}

void SplitAbsolutePath(const std::string& fullPath, std::string* root, std::string* rest)
{
    Clear(root);
    Clear(rest);
    if (fullPath.empty() || fullPath[0] != '/') {
        auto m = Pal::MessageStream();
        // With '&' as the escape character a backslash in the path prints as it is; the default of
        // std::quoted would double it.
        m << "Full path is not absolute: " << std::quoted(fullPath, '"', '&');
        Pal::ThrowRuntimeException(m);
    }
    if (fullPath.size() >= 2 && fullPath[1] == '/') {
        auto m = Pal::MessageStream();
        m << "Invalid path root: " << std::quoted(fullPath, '"', '&');
        Pal::ThrowRuntimeException(m);
    }
    // The search starts after the leading slash. "/a" has no second one, so it is all root and the
    // rest stays empty.
    const std::size_t separator = fullPath.find('/', 1);
    if (separator == std::string::npos) {
        Assign(root, fullPath);
        return;
    }
    Assign(root, Pal::StringUtils::Trim(fullPath.substr(0, separator)));
    Assign(rest, Pal::StringUtils::Trim(fullPath.substr(separator + 1)));
}

bool HasParentComponent(const std::string& path)
{
    std::size_t start = 0;
    // After a trailing separator start equals size(), a position compare still accepts as an empty
    // component; start then moves past size() and the loop ends.
    while (start <= path.size()) {
        std::size_t end = path.find_first_of(Separators, start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

void ValidateRelativePath(const std::string& relativePath)
{
    // Any letter followed by a colon is refused, so a file name such as "a:b" is turned down as
    // well.
    if (HasDriveLetter(relativePath))
        Pal::ThrowRuntimeException("Relative path cannot begin with a windows drive letter.");
    // A leading backslash too: joining turns it into "/", and a path written
    // with backslashes is as absolute as one written with slashes.
    if (!relativePath.empty() && (relativePath[0] == '/' || relativePath[0] == '\\'))
        Pal::ThrowRuntimeException("Relative path cannot begin with /");
    // Backslashes count as separators because joining turns them into "/".
    if (HasParentComponent(relativePath))
        Pal::ThrowRuntimeException("Cannot embed '..' in relative paths.");
    for (const char c : relativePath) {
        // Where plain char is signed, the bytes of non-ASCII characters are negative and would
        // pass for control characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            Pal::ThrowRuntimeException("Relative path cannot contain NUL or control characters.");
    }
}

bool IsRootPath(const std::string& path) { return path == "/" || path == "\\" || IsDriveRoot(path); }

bool HasDriveLetter(const std::string& path)
{
    return path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':';
}

bool IsAbsolutePath(const std::string& path)
{
    // The drive letter suffices without a separator after it, so "C:x" counts as absolute too.
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || HasDriveLetter(path);
}

bool IsCurrentDirectoryPath(const std::string& path)
{
    // The text is tested first, so the file system is asked only about paths that end in a dot.
    return Pal::StringUtils::EndsWith(path, '.') && FileSystem::IsDirectory(path);
}

bool IsParentDirectoryPath(const std::string& path)
{
    return Pal::StringUtils::EndsWith(path, "..") && FileSystem::IsDirectory(path);
}

// The one-dot test covers ".." as well, since that text also ends in ".".
bool IsDotDirectory(const std::string& path) { return IsCurrentDirectoryPath(path); }

std::string GetExecutablePath()
{
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    // A full buffer may hold a truncated path.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer)
        return "";
    // readlink writes no terminating null, so the length has to bound the text.
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string GetExecutableDirectory()
{
    std::string directory;
    // SplitPath throws for an empty path, so an executable path the system does not give becomes
    // an exception here, not an empty directory.
    SplitPath(GetExecutablePath(), &directory, nullptr, nullptr);
    return directory;
}

std::string GetLogDirectory() { return "/var/log"; }

std::string GetTempDirectory() { return "/tmp"; }

std::string GetSpecialFolder(FolderDomain domain)
{
    std::string value;
    switch (domain) {
    case FolderDomain::User:
        // A value that is not absolute is passed over, as the XDG base directory specification
        // asks, and HOME is tried next.
        if (Pal::System::Environment::TryGetVariable("XDG_DATA_HOME", value) && Pal::StringUtils::StartsWith(value, '/'))
            return value;
        if (Pal::System::Environment::TryGetVariable("HOME", value) && !value.empty())
            return Combine(value, ".local/share");
        // Last resort for a process without HOME: the entry of the real user id. The name argument
        // is not used in this kind of lookup.
        if (LookUpHome(HomeLookup::ByUserId, "", &value) && !value.empty())
            return Combine(value, ".local/share");
        break;
    case FolderDomain::Local:
        if (Pal::System::Environment::TryGetVariable("VELTRANE_MACHINE_DATA_DIR", value) && !value.empty())
            return value;
        return "/var/lib";
    }
    Pal::ThrowRuntimeException("Failed to get the OSType directory.");
}

std::string GetUserApplicationDataPath(const std::string& first, const std::string& second)
{
    return ApplicationDataPath(FolderDomain::User, first, second);
}

std::string GetMachineApplicationDataPath(const std::string& first, const std::string& second)
{
    return ApplicationDataPath(FolderDomain::Local, first, second);
}

std::string ResolveUserPath(const std::string& path, const std::string& userName)
{
    // Returning here also guarantees that text[0] exists further down.
    if (path.empty())
        return path;

    std::string text = Normalize(path);
    // The size test keeps "/" whole and IsDriveRoot keeps "C:/"; from other texts one trailing
    // slash goes.
    if (text.size() >= 2 && text.back() == '/' && !IsDriveRoot(text))
        text.pop_back();

    if (text[0] == '~') {
        const std::size_t separator = text.find('/');
        // For "~u/docs" the slash is at 2, so one character after the "~" is the user "u" and the
        // remainder is "/docs". For "~" alone both are empty.
        std::string user = text.substr(1, separator == std::string::npos ? std::string::npos : separator - 1);
        const std::string remainder = separator == std::string::npos ? "" : text.substr(separator);
        if (user.empty())
            user = userName;

        std::string home;
        // With no name in the path or from the caller, the home is that of this process's own
        // environment; a named user missing from the database is an error instead.
        if (user.empty()) {
            Pal::System::Environment::TryGetVariable("HOME", home);
        } else if (!LookUpHome(HomeLookup::ByName, user, &home)) {
            auto m = Pal::MessageStream();
            m << "Failed to get the user home directory: " << Pal::System::LastErrorText();
            Pal::ThrowRuntimeException(m);
        }
        if (home.empty()) {
            // The root stands in for an unknown home, so "~/x" becomes "/x" and the call still
            // succeeds.
            home = "/";
            if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Failure))
                Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Failure, "Unable to obtain home directory");
        }
        text = Combine(home, remainder);
    } else if (text[0] != '/' && !(text.size() >= 3 && text[1] == ':' && text[2] == '/')) {
        // A relative text is anchored at the root, never at the working folder: "a/b" becomes
        // "/a/b".
        text.insert(0, "/");
    }

    // Given a null buffer, realpath allocates the result with malloc, hence free as the deleter.
    // It follows links and removes "." and ".." components, but fails when a component does not
    // exist.
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(text.c_str(), nullptr), &std::free);
    // That failure is an expected outcome here, so its errno is wiped and the text is returned
    // unresolved, with any ".." still in it.
    errno = 0;
    if (resolved)
        return resolved.get();
    return text;
}

} // namespace Pal::IO::Path
