/*
 * Implements a move-only owner of one file descriptor, where -1 means closed. TryOpen translates
 * the numeric flags, opens the path and then tries to switch on direct I/O; Open adds an exception
 * on failure. The operations on the file first call EnsureOpen, so using a closed handle throws.
 * Read and Write pass through RetriedWithoutDirectIo, which may turn direct I/O off for good.
 * Other refusals by the system come back as false, 0 or an exception, depending on the method.
 */
#include "pal/io/file_handle.h"

#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/io/link_free_path.h"
#include "pal/system/system_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <utility>

namespace Pal::IO {
namespace {

// The flag numbers are Linux's, but the translation is spelled out bit by bit
// so that nothing depends on the host's constants having the same values.
int ToHostFlags(std::int32_t flags)
{
    // The access mode is a number in the two low bits, not a set of flags. For example 0x241 is
    // 0x200 + 0x40 + 1 and becomes O_TRUNC, O_CREAT and O_WRONLY; the unused mode 3 opens
    // read-only. Direct and NoLinks are left out here because TryOpen handles them.
    int host = 0;
    switch (flags & 3) {
    case OpenFlags::WriteOnly: host = O_WRONLY; break;
    case OpenFlags::ReadWrite: host = O_RDWR; break;
    default: host = O_RDONLY; break;
    }
    if (flags & OpenFlags::Create)
        host |= O_CREAT;
    if (flags & OpenFlags::Exclusive)
        host |= O_EXCL;
    if (flags & OpenFlags::Truncate)
        host |= O_TRUNC;
    if (flags & OpenFlags::Append)
        host |= O_APPEND;
    if (flags & OpenFlags::Sync)
        host |= O_SYNC;
    if (flags & OpenFlags::NoFollow)
        host |= O_NOFOLLOW;
    return host;
}

void TraceAtLevel(int level, const std::string& text)
{
    if (Pal::Diagnostics::IsTraceEnabled(level))
        Pal::Diagnostics::Trace(level, text);
}

// Refuses a null buffer or a negative count of a read or write.
void CheckRequest(const void* buffer, std::int32_t count, const char* negativeCountText)
{
    // A null buffer is refused even with a count of 0.
    if (buffer == nullptr)
        Pal::ThrowRuntimeException("Null buffer argument");
    if (count < 0)
        Pal::ThrowRuntimeException(std::string(negativeCountText));
}

// Clears O_DIRECT after the device refused an unaligned request; true when it
// was set, so the request is worth repeating. The rest of the descriptor's
// life then runs on cached I/O.
bool DropDirectIo(int descriptor)
{
    // F_SETFL replaces the whole set of status flags, so the current ones are read first and only
    // O_DIRECT is taken out; O_APPEND, for instance, survives.
    const int current = ::fcntl(descriptor, F_GETFL);
    if (current == -1 || (current & O_DIRECT) == 0)
        return false;
    if (::fcntl(descriptor, F_SETFL, current & ~O_DIRECT) == -1)
        return false;
    if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning)) {
        auto m = Pal::MessageStream();
        m << "Unaligned request on descriptor " << descriptor << ", continuing with cached I/O";
        Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Warning, m.str());
    }
    return true;
}

// Runs a read or write, and once more without O_DIRECT when the device
// refused it for its alignment (EINVAL).
template <typename Transfer>
ssize_t RetriedWithoutDirectIo(int descriptor, Transfer transfer)
{
    ssize_t result = transfer();
    // The order matters: errno is looked at before DropDirectIo makes calls of its own, and the
    // flag is touched only after EINVAL. If O_DIRECT was not set, the request had another fault
    // and is not repeated. There is one repeat at most.
    if (result < 0 && errno == EINVAL && DropDirectIo(descriptor))
        result = transfer();
    return result;
}

} // namespace

// The source is left at -1, so its destructor has nothing to close and the descriptor keeps a
// single owner.
FileHandle::FileHandle(FileHandle&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1))
{
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    // Without this test a self-move would close the very descriptor it is meant to keep.
    if (this != &other) {
        Close();
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

FileHandle::~FileHandle()
{
    Close();
}

void FileHandle::Open(const boost::filesystem::path& path, std::int32_t flags, std::int32_t permissions)
{
    if (!TryOpen(path, flags, permissions)) {
        auto m = Pal::MessageStream();
        m << "Cannot open file " << path; // a boost path prints in the quoted form
        Pal::ThrowRuntimeException(m);
    }
}

bool FileHandle::TryOpen(const boost::filesystem::path& path, std::int32_t flags, std::int32_t permissions)
{
    if (path.empty())
        Pal::ThrowRuntimeException("Empty pathname.");
    // Comes after the check for an empty path, so that mistake throws with the old descriptor
    // still open.
    Close();
    const int host = ToHostFlags(flags);
    // Matters only when the open creates the file. With the plain open the process's umask is
    // taken off: 0666 under a umask of 022 makes a file with 0644.
    const auto mode = static_cast<mode_t>(permissions & 0xFFFF);
    // O_NOFOLLOW guards the last component alone, so refusing links in the folders above needs a
    // separate way of opening.
    descriptor_ = (flags & OpenFlags::NoLinks) != 0 ? LinkFreePath::OpenFile(path.native(), host, mode)
                                                    : ::open(path.c_str(), host, mode);
    if (descriptor_ == -1)
        return false;
    if (flags & OpenFlags::Direct) {
        // Linux has no per-descriptor cache switch; O_DIRECT is the nearest
        // equivalent. Some file systems (tmpfs among them) refuse it, and the
        // file then stays on cached I/O.
        const int current = ::fcntl(descriptor_, F_GETFL);
        // Done after the open rather than in its flags, so a refusal costs only the direct mode
        // and the handle stays usable.
        if (current == -1 || ::fcntl(descriptor_, F_SETFL, current | O_DIRECT) == -1) {
            // Kept at once, since building the message may change errno.
            const int error = errno;
            if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning)) {
                auto m = Pal::MessageStream();
                m << "Direct I/O not available for " << path << ": " << Pal::System::ErrorText(error);
                Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Warning, m.str());
            }
        }
    }
    return true;
}

void FileHandle::Close() noexcept
{
    if (descriptor_ == -1)
        return;
    // Not repeated on failure: Linux has normally freed the number by then, and a second close
    // could hit a file opened since. The handle therefore counts as closed either way.
    if (::close(descriptor_) != 0)
        TraceAtLevel(Pal::Diagnostics::TraceLevel::Info, "Cannot close underlying file handle");
    descriptor_ = -1;
}

void FileHandle::EnsureOpen() const
{
    if (descriptor_ == -1)
        Pal::ThrowRuntimeException("FileHandle is null, the object is closed/disposed.");
}

std::int64_t FileHandle::Write(const void* buffer, std::int32_t count)
{
    EnsureOpen();
    CheckRequest(buffer, count, "Invalid write request, count was negative");
    const ssize_t written = RetriedWithoutDirectIo(
        descriptor_, [&] { return ::write(descriptor_, buffer, static_cast<size_t>(count)); });
    if (written < 0) {
        TraceAtLevel(Pal::Diagnostics::TraceLevel::Info, "FileHandle::Write()");
        Pal::ThrowRuntimeException("Cannot write to handle.");
    }
    // The bytes that did get through stay in the file and the position has moved past them, so a
    // caller cannot simply repeat the whole write.
    if (written != count)
        Pal::ThrowRuntimeException("Cannot write all bytes to handle");
    return count;
}

std::int32_t FileHandle::Read(void* buffer, std::int32_t count)
{
    EnsureOpen();
    CheckRequest(buffer, count, "Invalid read request, count was negative");
    const ssize_t got =
        RetriedWithoutDirectIo(descriptor_, [&] { return ::read(descriptor_, buffer, static_cast<size_t>(count)); });
    if (got < 0) {
        TraceAtLevel(Pal::Diagnostics::TraceLevel::Info, "read()");
        Pal::ThrowRuntimeException("Cannot read from handle.");
    }
    // Fits, because the system returns no more than count. Fewer bytes are not an error, so a
    // caller that needs them all has to loop until 0.
    return static_cast<std::int32_t>(got);
}

bool FileHandle::Seek(std::int64_t offset)
{
    EnsureOpen();
    if (offset < 0)
        Pal::ThrowRuntimeException("Cannot seek a value before the start of the file.");
    // A position beyond the end is accepted and does not lengthen the file; a later write there
    // leaves a gap that reads as zeros.
    const off_t position = ::lseek(descriptor_, static_cast<off_t>(offset), SEEK_SET);
    if (position == static_cast<off_t>(-1)) {
        if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Info))
            Pal::Diagnostics::Trace(
                Pal::Diagnostics::TraceLevel::Info, "lseek64(" + std::to_string(offset) + ") failed");
        return false;
    }
    if (position != offset && Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning))
        Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Warning,
            "lseek64(" + std::to_string(offset) + ") returned offset " + std::to_string(position));
    return true;
}

bool FileHandle::SetLength(std::int64_t length)
{
    EnsureOpen();
    // Works both ways: a longer length is filled with zeros, a shorter one cuts the data off. The
    // current position stays where it was, even if that is now past the end.
    if (::ftruncate(descriptor_, static_cast<off_t>(length)) != 0) {
        if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Info))
            Pal::Diagnostics::Trace(
                Pal::Diagnostics::TraceLevel::Info, "ftruncate64(" + std::to_string(descriptor_) + ")");
        return false;
    }
    return true;
}

std::int64_t FileHandle::GetLength() const
{
    EnsureOpen();
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) {
        TraceAtLevel(Pal::Diagnostics::TraceLevel::Info, "fstat64 failed.");
        // The same answer as for an empty file, so 0 alone does not prove that the file is empty.
        return 0;
    }
    return static_cast<std::int64_t>(status.st_size);
}

void FileHandle::SetLastModified(std::int64_t secondsSinceEpoch)
{
    EnsureOpen();
    if (secondsSinceEpoch < 0)
        Pal::ThrowRuntimeException("Epoch timestamp cannot be negative.");
    struct timeval times[2] {};
    times[0].tv_sec = std::time(nullptr);
    times[1].tv_sec = static_cast<time_t>(secondsSinceEpoch);
    if (::futimes(descriptor_, times) != 0)
        Pal::ThrowRuntimeException("Cannot set last modified time on file handle.");
}

bool FileHandle::SetLastWriteTime(std::int64_t secondsSinceEpoch)
{
    EnsureOpen();
    struct timespec times[2] {};
    // UTIME_OMIT makes the system skip this entry and ignore its seconds. The other entry may be
    // negative: -86400 is 1969-12-31.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(secondsSinceEpoch);
    return ::futimens(descriptor_, times) == 0;
}

bool FileHandle::ChangeOwner(FileOwner owner)
{
    EnsureOpen();
    return ::fchown(descriptor_, owner.UserId, owner.GroupId) == 0;
}

bool FileHandle::SetPermissions(std::int32_t mode)
{
    EnsureOpen();
    // The umask plays no part here, unlike with the permissions given to an open.
    return ::fchmod(descriptor_, static_cast<mode_t>(mode)) == 0;
}

} // namespace Pal::IO
