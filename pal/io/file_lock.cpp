/*
 * Takes and releases flock locks without waiting. Both ways of locking go through TryLock, which
 * sorts the system's errors into results or an exception; IsStillNamedBy is the check to make once
 * a lock is taken.
 */
#include "pal/io/file_lock.h"

#include "pal/diagnostics/exception.h"
#include "pal/system/system_info.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace Pal::IO::FileLock {

namespace {

// flock locks belong to the open file description, as the header promises;
// a lock of the fcntl kind would belong to the process instead.
Result TryLock(int descriptor, int operation)
{
    for (;;) {
        if (::flock(descriptor, operation | LOCK_NB) == 0)
            return Result::Taken;
        const int error = errno;
        switch (error) {
        case EINTR:
            // Continues the outer loop, so an interrupted call is simply made again.
            continue;
        case EWOULDBLOCK:
            return Result::HeldElsewhere;
        case ENOLCK:
        case EOPNOTSUPP:
        case EINVAL:
            return Result::Unsupported;
        default: {
            auto m = Pal::MessageStream();
            m << "Cannot lock file descriptor " << descriptor << ": " << Pal::System::ErrorText(error);
            Pal::ThrowRuntimeException(m);
        }
        }
    }
}

} // namespace

Result TryLockExclusive(int descriptor)
{
    return TryLock(descriptor, LOCK_EX);
}

Result TryLockShared(int descriptor)
{
    // On an open file that already holds the exclusive lock, this converts it to a shared one.
    return TryLock(descriptor, LOCK_SH);
}

void Unlock(int descriptor)
{
    ::flock(descriptor, LOCK_UN);
}

bool IsStillNamedBy(int descriptor, const std::string& path)
{
    struct stat open {};
    struct stat named {};
    // Device and inode together identify a file; lstat keeps a link at the path from passing as
    // its target.
    return ::fstat(descriptor, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

} // namespace Pal::IO::FileLock
