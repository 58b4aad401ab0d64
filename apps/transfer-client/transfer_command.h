#pragma once

#include "apps/transfer-client/command_line_options.h"
#include "core/types/identifiers.h"
#include "engine/client.h"

#include <boost/optional.hpp>

#include <chrono>
#include <cstdint>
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

// What the progress loop reads and waits for: the transfer's status, its
// session, this end's part of it, and the time.
class ProgressSource {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~ProgressSource() = default;
    virtual boost::optional<Core::Common::Channel::OverallStatus> GetOverallStatus() = 0;
    // Whether the transfer's session is still the client's.
    virtual bool IsTransferSessionCurrent() = 0;
    // Whether the control channel is lost: the next status read logs in
    // again first.
    virtual bool IsControlChannelLost() = 0;
    // True as soon as this end's data channel has ended its run of the
    // transfer; else false at `until`, not before.
    virtual bool WaitForLocalEnd(Clock::time_point until) = 0;
    // The state this end's data channel ended the transfer in (a
    // TransferState); none while it runs.
    virtual boost::optional<std::uint32_t> GetLocalEndState() = 0;
    virtual void SleepUntil(Clock::time_point until) = 0;
    virtual Clock::time_point Now() = 0;
};

// Reads the client's status once a second and prints each answer's line
// (see FormatProgressLine) until the transfer has finished: true when it
// completed. A read that loses the control channel is followed by one that
// logs in again; a transfer that the new session does not know counts as
// aborted. Once this end's data channel has ended aborted, two failed
// logins end the command with the abort line (the server is gone, and a
// server that comes back no longer knows the transfer); otherwise a second
// loss in a row ends the command with the loss. Once this end's data
// channel has ended, the status is also read between those seconds, at
// once and then every few tens of milliseconds for two seconds, so that the
// command ends as soon as the transfer has; such a read prints only a
// finished transfer's line, the one the next whole second would have
// printed, and is left out while the channel is lost: only the reads of the
// whole seconds log in again, at most one attempt a second.
bool ReportTransferProgress(Engine::IClient& client, const Core::Types::Identifiers::TransferSessionIDs& transfer,
                            std::ostream& output);
bool ReportTransferProgress(ProgressSource& source, std::ostream& output);

} // namespace Veltrane::Applications::DornavellCopy
