/*
 * Builds the result of a finished transfer in one step, moving the three strings into place and
 * copying the rest.
 */
#include "core/types/transfer/transfer_data.h"

#include <utility>

namespace Veltrane::Core::Types::Transfer {

// The strings are taken by value, so a caller's temporary reaches its member without a copy.
// Numbers are stored as given, with no range check on direction, state, duration or bytes.
TransferData::TransferData(const Identifiers::SessionID& sessionID, std::string userName,
                           const Identifiers::TransferID& transferID, std::string transferName,
                           std::uint32_t direction, std::uint32_t transferState,
                           const Pal::Time::DateTimeOffset& startTime, std::int64_t duration,
                           std::int64_t bytesToOrFromDisk, std::string faultString)
    : sessionID_(sessionID)
    , userName_(std::move(userName))
    , transferID_(transferID)
    , transferName_(std::move(transferName))
    , direction_(direction)
    , transferState_(transferState)
    , startTime_(startTime)
    , duration_(duration)
    , bytesToOrFromDisk_(bytesToOrFromDisk)
    , faultString_(std::move(faultString))
{
}

} // namespace Veltrane::Core::Types::Transfer
