#pragma once

#include <string>

// An advisory lock on an open file, for files that one writer at a time may
// own: it belongs to the open file itself, not to the process, so it
// excludes another descriptor of the same process as it excludes another
// process, and the system releases it when the last descriptor of that open
// file closes, a process that dies included. Processes that take no lock
// are not stopped.
namespace Pal::IO::FileLock {

enum class Result {
    // This open file holds the lock now.
    Taken,
    // Another open file holds it.
    HeldElsewhere,
    // The file system keeps no such locks; nothing is held.
    Unsupported,
};

// Exclusive, without waiting. Taking it again on the same open file is
// harmless. Any other failure of the system call throws "Cannot lock file
// descriptor " with the number and the system's text.
Result TryLockExclusive(int descriptor);

// Shared, without waiting: held elsewhere only while another open file holds
// the exclusive lock. For a look at a file that must not be in use.
Result TryLockShared(int descriptor);

// Gives the lock up; harmless when none is held.
void Unlock(int descriptor);

// Whether the path (its last component not followed) still names the open
// file: a lock taken after an open may be on a file that another owner has
// since renamed or removed, and then guards nothing at the path.
bool IsStillNamedBy(int descriptor, const std::string& path);

} // namespace Pal::IO::FileLock
