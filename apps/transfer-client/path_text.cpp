/*
 * Checks and takes apart path strings as plain text, without keeping state. The splitting, joining
 * and leaf functions refuse a leading backslash in a text before they use it. Further in, a
 * backslash is an ordinary character to the splitting and leaf functions; only RejectWindowsPath
 * converts it to '/'.
 */
#include "apps/transfer-client/path_text.h"

#include "pal/diagnostics/exception.h"
#include "pal/text/string_utils.h"

namespace Veltrane::Applications::DornavellCopy {

namespace {

bool IsSeparator(char character)
{
    return character == '/' || character == '\\';
}

bool IsLetter(char character)
{
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
}

} // namespace

void RejectUncPath(const std::string& path)
{
    if (!path.empty() && path[0] == '\\') {
        auto message = Pal::MessageStream();
        message << "Invalid use of UNC (Windows/Samba) share in this context: " << path;
        Pal::ThrowRuntimeException(message);
    }
}

std::string RejectWindowsPath(const std::string& path)
{
    RejectUncPath(path);
    // The colon must end the text or stand before a separator, so "C:" and "C:\x" are refused
    // while "a:b" passes as a name.
    if (path.size() >= 2 && IsLetter(path[0]) && path[1] == ':' && (path.size() == 2 || IsSeparator(path[2])))
        Pal::ThrowRuntimeException("Invalid use of (Windows/Samba) drive letter in this context.");
    std::string result = Pal::StringUtils::ReplaceAll(path, "\\", "/");
    // Stopping at one character keeps the root: "a//" becomes "a", but "//" becomes "/".
    while (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}

std::string SplitPath(const std::string& path)
{
    RejectUncPath(path);
    std::string text = path;
    if (text.size() >= 2 && text.back() == '/')
        text.pop_back();
    const std::size_t last = text.rfind('/');
    if (last == std::string::npos)
        return std::string();
    if (last == 0)
        return "/";
    return text.substr(0, last);
}

std::string JoinPaths(const std::string& left, const std::string& right)
{
    if (!right.empty()) {
        RejectUncPath(right);
        // A leading backslash has already thrown, so an absolute right side begins with '/' here.
        // It is returned before the left side is checked.
        if (IsSeparator(right[0]))
            return right;
    }
    RejectUncPath(left);
    if (left.empty())
        return right;
    if (right.empty())
        return left;
    std::string joined = left;
    // A left side of "/" becomes empty here, so "/" and "x" give "/x", not "//x".
    if (IsSeparator(joined.back()))
        joined.pop_back();
    return joined + "/" + right;
}

std::string GetLeafName(const std::string& path)
{
    RejectUncPath(path);
    const std::size_t last = path.rfind('/');
    // A trailing '/' gives an empty name: "a/b" yields "b", "a/b/" yields "".
    return last == std::string::npos ? path : path.substr(last + 1);
}

} // namespace Veltrane::Applications::DornavellCopy
