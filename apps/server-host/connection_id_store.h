#pragma once

#include "core/types/identifiers.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Veltrane::Applications::ServerHost {

// One connection ID the server handed out, known by its digest only.
struct IssuedConnection {
    std::string userName; // in lower case
    Core::Types::Identifiers::ClientApplicationID clientApplicationID;
    std::int64_t lastUse = 0; // seconds since 1970
};

// The connection IDs that let a client log in again without its password:
// one per user and client application, each kept as the SHA-256 of its
// text with its user, client and time of last use, in a file of its own
// (0600, replaced atomically on every change). Not locked: its owner
// serialises the calls.
class ConnectionIdStore {
public:
    // Reads the file when there is one.
    explicit ConnectionIdStore(std::string file);

    // A new ID for the user and client, in place of the pair's earlier one.
    Core::Types::Identifiers::ConnectionID Issue(const std::string& userName,
                                                 const Core::Types::Identifiers::ClientApplicationID& client,
                                                 std::int64_t now);
    // The record of the ID, or null.
    const IssuedConnection* Find(const Core::Types::Identifiers::ConnectionID& id) const;
    // Kept in memory even when the write fails (which is thrown).
    void Touch(const Core::Types::Identifiers::ConnectionID& id, std::int64_t now);
    // Every ID of the users (lower-case names) stops working at once, even
    // when the write then fails.
    void RevokeUsers(const std::vector<std::string>& userNames);

    // The file's text: a comment line, then "digest client lastUse user"
    // lines, the user name URL-encoded. Parsing fails naming the origin and
    // the line that is not of that form.
    static std::string Format(const std::map<std::string, IssuedConnection>& connections);
    static std::map<std::string, IssuedConnection> Parse(const std::string& text, const std::string& origin);
    // The lower-case hexadecimal SHA-256 of the ID's text.
    static std::string Digest(const Core::Types::Identifiers::ConnectionID& id);

private:
    // Written first, then taken: a failed write changes nothing.
    void Commit(std::map<std::string, IssuedConnection>&& updated);

    const std::string file_;
    std::map<std::string, IssuedConnection> connections_; // by digest
};

} // namespace Veltrane::Applications::ServerHost
