/*
 * Builds a finished file under a temporary name in the target's folder, ready for the caller to
 * rename into place. CopyBeside checks the source, gets its output from CreateTemporaryBeside,
 * fills it through CopyBytes and WriteAll, then sets attributes and flushes. The caller owns the
 * returned file and must rename or unlink it; SyncFolderOf belongs after that rename.
 */
#include "pal/io/file_copy.h"

#include "pal/diagnostics/exception.h"
#include "pal/system/system_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iomanip>
#include <vector>

namespace Pal::IO::Detail {

namespace {

// Room for the hidden prefix and the random suffix within the 255 bytes a
// name may have.
constexpr std::size_t LongestKeptName = 200;
constexpr std::size_t CopyBufferSize = 1024 * 1024;

[[noreturn]] void FailToCopy(const std::string& source, const std::string& reason)
{
    auto message = Pal::MessageStream();
    // The ampersand is the escape sign inside the quotes: a"b is printed as "a&"b".
    message << "Cannot copy " << std::quoted(source, '"', '&') << ": " << reason;
    Pal::ThrowRuntimeException(message);
}

[[noreturn]] void FailToCopy(const std::string& source, int error)
{
    FailToCopy(source, Pal::System::ErrorText(error));
}

bool CopyBytes(int input, int output)
{
    std::vector<char> buffer(CopyBufferSize);
    for (;;) {
        const ssize_t got = ::read(input, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!WriteAll(output, buffer.data(), static_cast<std::size_t>(got)))
            return false;
    }
}

} // namespace

int CreateTemporaryBeside(const std::string& path, std::string& temporaryPath)
{
    const std::size_t slash = path.rfind('/');
    // The slash stays in the prefix: "/data/log.txt" gives "/data/.log.txt.tmp-XXXXXX". Staying in
    // the target's folder is what lets a plain rename finish the job.
    const std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string pattern = prefix + "." + name.substr(0, LongestKeptName) + ".tmp-XXXXXX";
    // mkostemp overwrites the six X's in place, so it needs a writable, null-terminated buffer.
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor >= 0)
        temporaryPath = temporary.data();
    return descriptor;
}

bool WriteAll(int descriptor, const char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(descriptor, data + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // The system may take fewer bytes than offered; the next round continues behind them.
        done += static_cast<std::size_t>(written);
    }
    return true;
}

void SyncFolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // For "/file" the slash is at 0 and must be kept, or the folder's name would be empty.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

std::string CopyBeside(const std::string& source, const std::string& target, bool withOwnerAndTimes)
{
    // Without O_NONBLOCK, opening a pipe that has no writer would wait; this way the type check
    // below gets to refuse it.
    const int input = ::open(source.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (input < 0)
        FailToCopy(source, errno);
    struct stat status {};
    if (::fstat(input, &status) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(input);
        FailToCopy(source, error);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(input);
        FailToCopy(source, "not a regular file");
    }
    std::string temporary;
    const int output = CreateTemporaryBeside(target, temporary);
    if (output < 0) {
        const int error = errno;
        ::close(input);
        FailToCopy(source, error);
    }
    bool copied = CopyBytes(input, output);
    // The owner first: giving a file away clears its set-user-ID bits.
    if (copied && withOwnerAndTimes) {
        // Kept as this process's own where it may not give the file away.
        const int ignored = ::fchown(output, status.st_uid, status.st_gid);
        static_cast<void>(ignored);
    }
    copied = copied && ::fchmod(output, status.st_mode & 07777) == 0;
    if (copied && withOwnerAndTimes) {
        // Set after the last write, since writing would move the modification time again.
        const struct timespec times[2] = {status.st_atim, status.st_mtim};
        copied = ::futimens(output, times) == 0;
    }
    copied = copied && ::fsync(output) == 0;
    int error = errno;
    // close can report a late write error; its errno counts only when no earlier step failed.
    if (::close(output) != 0 && copied) {
        copied = false;
        error = errno;
    }
    ::close(input);
    if (!copied) {
        ::unlink(temporary.c_str());
        FailToCopy(source, error);
    }
    return temporary;
}

} // namespace Pal::IO::Detail
