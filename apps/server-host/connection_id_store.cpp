/*
 * Keeps issued connection IDs in a map keyed by digest and mirrors that map to a text file. The
 * constructor loads the file through Parse, and each change rewrites it whole through Format, so
 * the two must agree on the line form. An ID presented by a client is hashed again and looked up
 * by the result; its plain text leaves the store only as the return value of Issue. User names are
 * compared exactly, which works because Issue stores them in lower case.
 */
#include "apps/server-host/connection_id_store.h"

#include "pal/cryptography/digest.h"
#include "pal/diagnostics/exception.h"
#include "pal/io/atomic_file.h"
#include "pal/io/buffered_file.h"
#include "pal/io/file_system.h"
#include "pal/text/string_utils.h"
#include "pal/text/text_encoding.h"

#include <algorithm>
#include <iterator>
#include <sstream>
#include <utility>

namespace Veltrane::Applications::ServerHost {

namespace Ids = Core::Types::Identifiers;

// A missing file gives an empty store, while a malformed one makes the construction fail with the
// exception from Parse.
ConnectionIdStore::ConnectionIdStore(std::string file) : file_(std::move(file))
{
    if (Pal::IO::FileSystem::IsFile(file_))
        connections_ = Parse(Pal::IO::File::ReadAllText(file_), file_);
}

Ids::ConnectionID ConnectionIdStore::Issue(const std::string& userName, const Ids::ClientApplicationID& client,
                                           std::int64_t now)
{
    const std::string user = Pal::StringUtils::ToLower(userName);
    // Works on a copy, so the pair's earlier ID stays valid if the write in Commit throws.
    std::map<std::string, IssuedConnection> updated = connections_;
    for (auto it = updated.begin(); it != updated.end();) {
        if (it->second.userName == user && it->second.clientApplicationID == client)
            it = updated.erase(it);
        else
            ++it;
    }
    const Ids::ConnectionID id = Ids::ConnectionID::NewID();
    updated[Digest(id)] = IssuedConnection{user, client, now};
    Commit(std::move(updated));
    return id;
}

// The pointer leads into the map: use it before the next Issue, which replaces the whole map, or
// RevokeUsers, which may erase the record.
const IssuedConnection* ConnectionIdStore::Find(const Ids::ConnectionID& id) const
{
    const auto found = connections_.find(Digest(id));
    return found == connections_.end() ? nullptr : &found->second;
}

void ConnectionIdStore::Touch(const Ids::ConnectionID& id, std::int64_t now)
{
    // An unknown ID is ignored without writing the file.
    const auto found = connections_.find(Digest(id));
    if (found == connections_.end())
        return;
    found->second.lastUse = now;
    Pal::IO::WriteFileAtomically(file_, Format(connections_), 0600);
}

void ConnectionIdStore::RevokeUsers(const std::vector<std::string>& userNames)
{
    // Gone from memory even when the write fails: a revoked ID must not
    // work a moment longer.
    const std::size_t before = connections_.size();
    for (auto it = connections_.begin(); it != connections_.end();) {
        const bool revoked = std::find(userNames.begin(), userNames.end(), it->second.userName) != userNames.end();
        it = revoked ? connections_.erase(it) : std::next(it);
    }
    // The loop above can only erase, so an equal size means that nothing changed and the write can
    // be spared.
    if (connections_.size() != before)
        Pal::IO::WriteFileAtomically(file_, Format(connections_), 0600);
}

std::string ConnectionIdStore::Format(const std::map<std::string, IssuedConnection>& connections)
{
    std::ostringstream text;
    text << "# SHA-256 of each connection ID, client application ID, last use (Unix seconds), user\n";
    // URL-encoding keeps spaces and line breaks in a user name from splitting the record, as Parse
    // separates fields at white space.
    for (const auto& [digest, connection] : connections)
        text << digest << ' ' << connection.clientApplicationID.ToString() << ' ' << connection.lastUse << ' '
             << Pal::Encoding::UrlEncode(connection.userName) << '\n';
    return text.str();
}

std::map<std::string, IssuedConnection> ConnectionIdStore::Parse(const std::string& text, const std::string& origin)
{
    std::map<std::string, IssuedConnection> connections;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        // Counted before comments and empty lines are skipped, so the number in the error is the
        // real line of the file.
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string digest;
        std::string client;
        std::string lastUse;
        std::string user;
        std::string rest;
        fields >> digest >> client >> lastUse >> user;
        // A SHA-256 in hexadecimal has 64 digits. The time may have at most 18 digits, and
        // 999999999999999999 is below the 64-bit limit of about 9.2e18, so stoll further down
        // cannot overflow. Reading a fifth field must fail, or the line has too much on it.
        const bool wellFormed = digest.size() == 64 &&
                                digest.find_first_not_of("0123456789abcdef") == std::string::npos &&
                                !lastUse.empty() && lastUse.size() < 19 &&
                                lastUse.find_first_not_of("0123456789") == std::string::npos && !user.empty() &&
                                !(fields >> rest);
        Pal::Guid clientID;
        if (!wellFormed || !Pal::Guid::TryParse(client, &clientID))
            Pal::ThrowRuntimeException("Line " + std::to_string(number) + " of " + origin +
                                       " is no connection ID record");
        // When a digest occurs twice, the later line wins.
        connections[digest] = IssuedConnection{Pal::Encoding::UrlDecode(user), Ids::ClientApplicationID(clientID),
                                               std::stoll(lastUse)};
    }
    return connections;
}

std::string ConnectionIdStore::Digest(const Ids::ConnectionID& id)
{
    return Pal::Cryptography::SHA2::ComputeHex(id.ToString());
}

void ConnectionIdStore::Commit(std::map<std::string, IssuedConnection>&& updated)
{
    Pal::IO::WriteFileAtomically(file_, Format(updated), 0600);
    connections_ = std::move(updated);
}

} // namespace Veltrane::Applications::ServerHost
