#pragma once

namespace Veltrane::Core::Types::Transfer {

// How a file's part in a transfer ended, as the transfer report tells it.
enum class FileEnd {
    // A received file that took its final name.
    Completed,
    // A file read for sending, closed after its last unit.
    Sent,
    // A received file closed before it was completed: its part file stays.
    Unfinished,
};

} // namespace Veltrane::Core::Types::Transfer
