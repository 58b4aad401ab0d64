/*
 * Looks up and pins server fingerprints in a text file. Find and CheckOrPin take the same lock,
 * read the whole file anew and search it by the text that Key builds, so nothing is cached between
 * calls. The lock works within this process only.
 */
#include "pal/network/known_servers.h"

#include "pal/io/buffered_file.h"
#include "pal/io/file_operations.h"
#include "pal/io/file_system.h"
#include "pal/io/path.h"
#include "pal/io/atomic_file.h"
#include "pal/text/string_utils.h"
#include "pal/threading/annotated_mutex.h"

#include <vector>

namespace Pal::Network {

namespace {

// Serialises the read, change and rewrite of the file within the process.
Pal::Threading::Mutex fileMutex;

// "Example" and 443 give "example:443", so the case in which a host is typed makes no second
// entry.
std::string Key(const std::string& host, int port)
{
    return Pal::StringUtils::ToLower(host) + ":" + std::to_string(port);
}

// The fingerprint on the key's line; the file's lines are "key fingerprint".
boost::optional<std::string> FindIn(const std::vector<std::string>& lines, const std::string& key)
{
    for (const std::string& line : lines) {
        // The last blank splits the line, and all the text before it must equal the key. Lines
        // without a blank are passed over, and the first match wins.
        const std::size_t blank = line.rfind(' ');
        if (blank != std::string::npos && line.compare(0, blank, key) == 0)
            return Pal::StringUtils::Trim(line.substr(blank + 1));
    }
    return boost::none;
}

std::vector<std::string> ReadLines(const boost::filesystem::path& file)
{
    if (!Pal::IO::FileSystem::IsFile(file))
        return {};
    return Pal::IO::File::ReadAllLines(file);
}

} // namespace

KnownServers::KnownServers(boost::filesystem::path file)
    : file_(std::move(file))
{
}

KnownServers KnownServers::ForCurrentUser()
{
    return KnownServers(Pal::IO::Path::Combine(Pal::IO::Path::GetUserApplicationDataPath("Qov", "Veltrane"),
                                               "known_servers"));
}

boost::optional<std::string> KnownServers::Find(const std::string& host, int port) const
{
    Pal::Threading::LockGuard lock(fileMutex);
    return FindIn(ReadLines(file_), Key(host, port));
}

KnownServers::Verdict KnownServers::CheckOrPin(const std::string& host, int port,
                                               const std::string& fingerprint) const
{
    Pal::Threading::LockGuard lock(fileMutex);
    const std::vector<std::string> lines = ReadLines(file_);
    const std::string key = Key(host, port);
    // A differing fingerprint returns here, before the write, so an existing pin is not replaced.
    if (const auto pinned = FindIn(lines, key))
        return Pal::StringUtils::EqualsIgnoreCase(*pinned, fingerprint) ? Verdict::Known : Verdict::Changed;

    Pal::IO::FileSystem::MakeDirectory(file_.parent_path());
    // The rewrite carries over the old lines, also those that FindIn passes over.
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    text += key + " " + fingerprint + "\n";
    Pal::IO::WriteFileAtomically(file_.string(), text, 0600);
    return Verdict::FirstUse;
}

} // namespace Pal::Network
