/*
 * Turns one status record of a transfer into the text line shown for it. The state picks the line;
 * the running and completed states add figures once a full second has elapsed. Floating-point
 * figures are clamped and truncated before they are formatted, and both states share the same
 * speed text.
 */
#include "apps/transfer-client/progress_display.h"

#include "pal/text/quantity.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace Veltrane::Applications::DornavellCopy {

namespace {

namespace TransferState = Core::Common::Channel::TransferState;

constexpr std::int64_t OneSecondInMilliseconds = 1000;

// Toward zero; the peer's figures may be anything, so values beyond what
// the display can show are held at its limits.
std::int64_t Truncated(double value)
{
    constexpr double limit = 1e18;
    // Only NaN differs from itself; it has no integer value, so it becomes 0.
    if (!(value == value))
        return 0;
    // The clamp must come before the cast: 1e18 fits in 64 bits, while converting a double beyond
    // the integer's range is undefined.
    return static_cast<std::int64_t>(std::max(-limit, std::min(limit, value)));
}

std::string RightAligned(const std::string& text, int width)
{
    std::ostringstream stream;
    stream << std::setw(width) << text;
    return stream.str();
}

} // namespace

std::string FormatAverageSpeed(std::int64_t bytesPerSecond)
{
    return "average speed: " + RightAligned(Pal::Units::FormatBytes(bytesPerSecond), 9) + "/second";
}

boost::optional<std::string> FormatProgressLine(const Core::Common::Channel::TransferStatusRecord& record)
{
    switch (record.transferState) {
    case TransferState::Preparing:
        return std::string("Preparing transfer...");
    case TransferState::Running: {
        if (record.elapsedTime < OneSecondInMilliseconds)
            return boost::none;
        // A total below 1 shows 0 percent instead of being divided by. The factor 100.0 moves the
        // calculation to floating point: 199 of 200 bytes give 99.5, shown as 99.
        const double percent = record.totalBytes < 1 ? 0.0 : record.bytesTransferred * 100.0 / record.totalBytes;
        return RightAligned(std::to_string(Truncated(percent)), 3) + "% complete, " +
               FormatAverageSpeed(Truncated(record.receiveBandwidth.GetBytesPerSecond()));
    }
    case TransferState::Finalizing:
        return std::string("Finalizing transfer...");
    case TransferState::Completed: {
        std::string line = "100% complete";
        if (record.elapsedTime >= OneSecondInMilliseconds) {
            // At least 1 here, so the division below is never by zero. 2500 ms count as 2 seconds,
            // and 1000 bytes then give 500 per second.
            const std::int64_t seconds = record.elapsedTime / OneSecondInMilliseconds;
            line += ", Transfer completed in " + std::to_string(seconds) + " seconds, " +
                    FormatAverageSpeed(record.totalBytes / seconds);
        }
        return line;
    }
    case TransferState::Aborted:
        return std::string("Transfer aborted or canceled...");
    default:
        return boost::none;
    }
}

} // namespace Veltrane::Applications::DornavellCopy
