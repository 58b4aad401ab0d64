#pragma once

#include "core/types/identifiers.h"
#include "core/types/network/bandwidth_bytes_per_second.h"
#include "pal/time/date_time_offset.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <string>

namespace Veltrane::Core::Common::Channel {

// The states of a transfer, one numbering everywhere.
namespace TransferState {
constexpr std::uint32_t Preparing = 0;
constexpr std::uint32_t Running = 1;
constexpr std::uint32_t Finalizing = 2;
constexpr std::uint32_t Completed = 3;
constexpr std::uint32_t Aborted = 4; // aborted or cancelled
} // namespace TransferState

// Which way the data of a transfer goes: from client to server or back.
namespace DataTransferDirection {
constexpr std::uint32_t Upload = 0;
constexpr std::uint32_t Download = 1;
} // namespace DataTransferDirection

// Which way the data goes at the end that reports.
namespace NetworkDirection {
constexpr std::uint32_t Send = 0;
constexpr std::uint32_t Receive = 1;
} // namespace NetworkDirection

// The progress of one transfer as its receiving end measures it. A plain
// record without locking: its filler guards it.
struct TransferStatusRecord {
    // Completed or aborted.
    bool IsFinished() const;
    // bytesTransferred of totalBytes in per cent, not clamped; 0.0 while
    // totalBytes is below 1.
    double GetPercentComplete() const;

    // Start times as instants.
    friend bool operator==(const TransferStatusRecord& left, const TransferStatusRecord& right);
    friend bool operator!=(const TransferStatusRecord& left, const TransferStatusRecord& right)
    {
        return !(left == right);
    }

    Types::Identifiers::TransferID transferID;
    // The share on the server side.
    std::string mountPoint;
    std::string transferName;
    std::string sourceLabel;
    std::string destinationLabel;
    // Milliseconds spent running.
    std::int64_t elapsedTime = 0;
    // When the transfer started running.
    Pal::Time::DateTimeOffset startTime;
    // Including the bytes a resume found in place.
    std::int64_t bytesTransferred = 0;
    std::uint32_t transferState = TransferState::Preparing;
    std::int64_t totalBytes = 0;
    Types::Network::BandwidthBytesPerSecond receiveBandwidth;
    std::uint32_t networkDirection = NetworkDirection::Send;
    boost::optional<std::uint32_t> dataTransferDirection;
};

} // namespace Veltrane::Core::Common::Channel
