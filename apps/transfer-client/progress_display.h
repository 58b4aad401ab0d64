#pragma once

#include "core/common/channel/transfer_status_record.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <string>

// The lines the transfer command shows while it polls a transfer's status.
namespace Veltrane::Applications::DornavellCopy {

// "average speed: ", the speed as FormatBytes gives it right-aligned in 9
// characters, and "/second".
std::string FormatAverageSpeed(std::int64_t bytesPerSecond);

// The line one status record shows, by its state: "Preparing transfer...",
// the percentage and average speed once the transfer has run for a second,
// "Finalizing transfer...", "100% complete" (with the duration and average
// speed after a second) or "Transfer aborted or canceled...". None before
// the first second of running, and for a state without a line.
boost::optional<std::string> FormatProgressLine(const Core::Common::Channel::TransferStatusRecord& record);

} // namespace Veltrane::Applications::DornavellCopy
