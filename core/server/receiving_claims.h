#pragma once

#include "core/types/identifiers.h"

#include <memory>
#include <string>
#include <vector>

namespace Veltrane::Core::Server::Transfer {

// The part files that the server's registered uploads will write, claimed
// when the upload is accepted: a part file is locked only once its first
// bytes arrive, so two uploads accepted together would otherwise both pass
// the look at the part files, and the later one would fail only in its data
// channel, where its client cannot hear why. Thread-safe.
class ReceivingClaims {
public:
    // Held by the transfer; its part files are free again when the last
    // copy goes.
    using Claim = std::shared_ptr<const void>;

    struct File {
        // The part file's path on this machine.
        std::string partPath;
        // The file as the client named it.
        std::string shownPath;
    };

    ReceivingClaims();

    // Claims every file for the session's new upload, or none: a file that
    // an upload of another session claims fails with PartFileInUseException
    // naming its shown path. The session's own earlier upload is no rival:
    // the new one replaces it before it runs.
    Claim Take(const Types::Identifiers::SessionID& sessionID, const std::vector<File>& files);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace Veltrane::Core::Server::Transfer
