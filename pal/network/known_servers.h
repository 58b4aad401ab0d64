#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/optional.hpp>

#include <string>

namespace Pal::Network {

// The certificates of servers that the system's trust store does not vouch
// for, pinned on first use: one SHA-256 fingerprint per host and port, kept
// in a text file of lines "host:port FINGERPRINT" (host in lower case).
class KnownServers {
public:
    enum class Verdict {
        FirstUse, // nothing was pinned for the server; now this is
        Known,    // the pinned fingerprint matches
        Changed,  // another fingerprint is pinned: refuse the server
    };

    explicit KnownServers(boost::filesystem::path file);
    // "known_servers" in the per-user application data folder, Qov/Veltrane
    // (which follows $XDG_DATA_HOME).
    static KnownServers ForCurrentUser();

    const boost::filesystem::path& File() const { return file_; }

    boost::optional<std::string> Find(const std::string& host, int port) const;
    // Pins the fingerprint when the server has none yet; the file and its
    // folder are created then (the file 0600). Throws when the file cannot
    // be written.
    Verdict CheckOrPin(const std::string& host, int port, const std::string& fingerprint) const;

private:
    boost::filesystem::path file_;
};

} // namespace Pal::Network
