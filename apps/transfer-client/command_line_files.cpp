/*
 * Reads the password file and the source list file through one helper, ReadLines, which strips
 * line ends and turns read failures into a DornavellCopyException. The two readers differ in how
 * many lines they ask for and in what they do with them.
 */
#include "apps/transfer-client/command_line_files.h"

#include "apps/transfer-client/dornavell_copy_exception.h"
#include "apps/transfer-client/quoted_path.h"
#include "pal/io/file_operations.h"
#include "pal/io/file_system.h"
#include "pal/system/system_info.h"

#include <cctype>
#include <cerrno>
#include <fstream>
#include <limits>

namespace Veltrane::Applications::DornavellCopy {

namespace {

[[noreturn]] void ThrowUnreadable(const std::string& description, const std::string& path, const std::string& reason)
{
    throw DornavellCopyException("Cannot read the " + description + " " + QuotePath(path) + ": " + reason);
}

// Up to `maximumLines` lines, each without "\n" and a "\r" before it.
std::vector<std::string> ReadLines(const std::string& path, const std::string& description,
                                   std::size_t maximumLines)
{
    // A folder opens like a file and then reads as empty: say what it is.
    if (Pal::IO::FileSystem::IsDirectory(path))
        ThrowUnreadable(description, path, Pal::System::ErrorText(EISDIR));
    // Cleared so that a code left by an earlier call is not reported as the reason for this
    // failure.
    errno = 0;
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open())
        ThrowUnreadable(description, path, errno != 0 ? Pal::System::ErrorText(errno) : "cannot be opened");
    std::vector<std::string> lines;
    std::string line;
    // The count is tested first, so with a maximum of 1 no second line is extracted.
    while (lines.size() < maximumLines && std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    // Reaching the end of the file sets eofbit and failbit but not badbit, so only a real read
    // error gets here.
    if (in.bad())
        ThrowUnreadable(description, path, errno != 0 ? Pal::System::ErrorText(errno) : "read error");
    return lines;
}

} // namespace

boost::optional<std::string> ReadPasswordFile(const std::string& path, std::ostream& warnings)
{
    const std::vector<std::string> lines = ReadLines(path, "password file", 1);
    // 044 is the read bit of the group (040) and of others (004): mode 0640 warns, 0600 does not.
    // Only a regular file is tested, so a pipe gives no warning.
    if (Pal::IO::FileSystem::IsFile(path) && (Pal::IO::FileSystem::GetPermissions(path) & 044) != 0)
        warnings << "Warning: the password file " + QuotePath(path) +
                        " can be read by other users; allow only its owner to read it (chmod 600).\n"
                 << std::flush;
    // A file holding just a line end has one empty line and gives an empty password, not none.
    if (lines.empty())
        return boost::none;
    return lines.front();
}

std::vector<std::string> ReadSourceListFile(const std::string& path)
{
    std::vector<std::string> paths;
    for (auto& line : ReadLines(path, "source list file", std::numeric_limits<std::size_t>::max())) {
        // The cast matters: isspace is undefined for negative values, which the bytes of non-ASCII
        // names can be where char is signed.
        if (line.empty() || line[0] == '#' || std::isspace(static_cast<unsigned char>(line[0])))
            continue;
        paths.push_back(std::move(line));
    }
    return paths;
}

} // namespace Veltrane::Applications::DornavellCopy
