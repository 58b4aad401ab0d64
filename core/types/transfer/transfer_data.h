#pragma once

#include "core/types/identifiers.h"
#include "pal/time/date_time_offset.h"

#include <cstdint>
#include <string>

namespace Veltrane::Core::Types::Transfer {

// The result of a finished transfer, handed to the end-of-transfer reports.
class TransferData {
public:
    TransferData() = default;
    TransferData(const Identifiers::SessionID& sessionID, std::string userName,
                 const Identifiers::TransferID& transferID, std::string transferName, std::uint32_t direction,
                 std::uint32_t transferState, const Pal::Time::DateTimeOffset& startTime, std::int64_t duration,
                 std::int64_t bytesToOrFromDisk, std::string faultString);

    const Identifiers::SessionID& GetSessionID() const { return sessionID_; }
    const std::string& GetUserName() const { return userName_; }
    const Identifiers::TransferID& GetTransferID() const { return transferID_; }
    const std::string& GetTransferName() const { return transferName_; }
    // 0 upload, 1 download.
    std::uint32_t GetDirection() const { return direction_; }
    // 3 completed, 4 aborted or cancelled.
    std::uint32_t GetTransferState() const { return transferState_; }
    const Pal::Time::DateTimeOffset& GetStartTime() const { return startTime_; }
    // Whole seconds from start to end.
    std::int64_t GetDuration() const { return duration_; }
    // Written to disk at the receiving end, read from it at the sending end.
    std::int64_t GetBytesToOrFromDisk() const { return bytesToOrFromDisk_; }
    // Empty after success.
    const std::string& GetFaultString() const { return faultString_; }

private:
    Identifiers::SessionID sessionID_;
    std::string userName_;
    Identifiers::TransferID transferID_;
    std::string transferName_;
    std::uint32_t direction_ = 0;
    std::uint32_t transferState_ = 0;
    Pal::Time::DateTimeOffset startTime_;
    std::int64_t duration_ = 0;
    std::int64_t bytesToOrFromDisk_ = 0;
    std::string faultString_;
};

} // namespace Veltrane::Core::Types::Transfer
