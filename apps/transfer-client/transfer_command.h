#pragma once

#include "apps/transfer-client/command_line_options.h"
#include "core/types/identifiers.h"
#include "engine/client.h"

#include <ostream>

namespace Veltrane::Applications::DornavellCopy {

// Every transfer this program starts carries this name.
extern const char* const TransferName;

// Uploads the local sources into the remote destination directory, or
// downloads the remote sources into the local one, then shows the
// transfer's progress on `output` until it has completed (true) or was
// aborted or canceled (false). Fails before any transfer starts when a
// remote path lies outside the server's shares, the remote sources of a
// download lie on different shares, or a download's destination is a
// regular file.
bool TransferCommand(Engine::IClient& client, const CommandLineOptions& options, std::ostream& output);

// Polls the client's status once a second and prints each answer's line
// (see FormatProgressLine) until the transfer has finished: true when it
// completed. A poll that loses the control channel is followed by one that
// logs in again; a transfer that the new session does not know counts as
// aborted.
bool ReportTransferProgress(Engine::IClient& client, const Core::Types::Identifiers::TransferSessionIDs& transfer,
                            std::ostream& output);

} // namespace Veltrane::Applications::DornavellCopy
