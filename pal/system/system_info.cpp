/*
 * Answers questions about the host and the running process, and changes a few process-wide
 * settings. The system name and architecture are read once and kept in function statics, and the
 * page size is kept in an atomic; the machine name, processor count, environment and user are
 * looked up again on each call. Failed lookups mostly come back as an empty or zero value, while
 * an empty environment variable name throws.
 */
#include "pal/system/system_info.h"

#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <malloc.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace Pal::System {

namespace {

// On failure all fields are zeroed, so callers get empty strings.
struct utsname Uname()
{
    struct utsname names {};
    if (::uname(&names) != 0)
        std::memset(&names, 0, sizeof names);
    return names;
}

// strerror_r comes in a GNU form (returns the text) and a POSIX form
// (fills the buffer); these pick up whichever the library declares.
[[maybe_unused]] const char* ErrorTextFrom(int result, const char* buffer)
{
    return result == 0 ? buffer : "Unknown error";
}

// The GNU form may return a fixed string and leave the buffer untouched, so the returned pointer
// is what counts.
[[maybe_unused]] const char* ErrorTextFrom(const char* result, const char*)
{
    return result;
}

// The mask as the kernel reports it, without changing it; false where the
// kernel does not report it.
bool TryReadFileCreationMask(mode_t& mask)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "Umask:") != 0)
            continue;
        // "Umask: 0022" is read in base 8 as 18. The classic locale keeps the global locale's
        // digit grouping out of the parse.
        std::istringstream field(line.substr(6));
        field.imbue(std::locale::classic());
        unsigned int value = 0;
        if (!(field >> std::oct >> value))
            return false;
        mask = static_cast<mode_t>(value);
        return true;
    }
    return false;
}

std::string Octal(std::uint32_t value)
{
    std::ostringstream text;
    text << std::oct << value;
    return text.str();
}

// 0 means not asked yet. Relaxed order is enough: threads that race here store the same value, and
// no other data hangs on it.
std::atomic<int> cachedPageSize{0};

} // namespace

namespace SystemInfo {

bool IsPosixPlatform()
{
    return true;
}

const std::string& OperatingSystemName()
{
    static const std::string name = Uname().sysname;
    return name;
}

const std::string& Architecture()
{
    static const std::string name = Uname().machine;
    return name;
}

std::string MachineName()
{
    return Uname().nodename;
}

const std::string& BuildConfiguration()
{
    static const std::string name = "Release";
    return name;
}

int ActiveProcessorCount()
{
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when it cannot tell; callers see 0 for unknown.
    return count > 0 ? static_cast<int>(count) : 0;
}

int PageSize()
{
    int size = cachedPageSize.load(std::memory_order_relaxed);
    if (size == 0) {
        const long reported = ::sysconf(_SC_PAGESIZE);
        size = reported > 0 ? static_cast<int>(reported) : 4096;
        cachedPageSize.store(size, std::memory_order_relaxed);
    }
    return size;
}

// Expects a size of 0 or more. With 4096-byte pages, 5000 leaves 904, so 3192 is added to reach
// 8192; 8192 itself stays.
std::int64_t RoundUpToPageSize(std::int64_t size)
{
    const std::int64_t page = PageSize();
    const std::int64_t remainder = size % page;
    return remainder == 0 ? size : size + (page - remainder);
}

std::int64_t RoundDownToPageSize(std::int64_t size)
{
    return size - size % PageSize();
}

} // namespace SystemInfo

namespace Process {

std::vector<std::string> ArgumentsToVector(int argc, char** argv)
{
    std::vector<std::string> arguments;
    // A null entry becomes an empty string, since a std::string must not be built from a null
    // pointer.
    for (int i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i] == nullptr ? "" : argv[i]);
    return arguments;
}

int ProcessId()
{
    return static_cast<int>(::getpid());
}

const std::string& NewLine()
{
    static const std::string newLine = "\n";
    return newLine;
}

const char* NewLineCString()
{
    return "\n";
}

// umask keeps only the permission bits, so asking for octal 1022 reads back as 22 and traces the
// warning.
void SetFileCreationMask(std::uint32_t mask)
{
    ::umask(static_cast<mode_t>(mask));
    mode_t accepted = 0;
    if (!TryReadFileCreationMask(accepted)) {
        // The only other way to read the mask is to set it; put it straight back.
        accepted = ::umask(0);
        ::umask(accepted);
    }
    const auto readBack = static_cast<std::uint32_t>(accepted);
    if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Info))
        Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Info, "Server file-creation mask is " + Octal(readBack));
    if (readBack != mask && Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning))
        Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Warning,
            "Server file-creation mask is failed to establish mask value of " + Octal(mask));
}

// Runs no destructors of static objects and no atexit handlers.
void ExitImmediately(int status)
{
    std::_Exit(status);
}

void ReturnFreeMemory()
{
    ::malloc_trim(0);
}

} // namespace Process

namespace Environment {

// A variable set to nothing and one not set both leave value empty; only the result tells them
// apart.
bool TryGetVariable(const std::string& name, std::string& value)
{
    value.clear();
    if (name.empty()) {
        auto message = MessageStream();
        message << "Environment variable name must not be empty";
        ThrowRuntimeException(message);
    }
    const char* text = std::getenv(name.c_str());
    if (text == nullptr)
        return false;
    value = text;
    return true;
}

} // namespace Environment

std::string ErrorText(int errorNumber)
{
    // 0 means no error, so it yields no text instead of the library's wording for success.
    if (errorNumber == 0)
        return std::string();
    char buffer[256] = {};
    return ErrorTextFrom(::strerror_r(errorNumber, buffer, sizeof buffer), buffer);
}

// Call it straight after the failed call, before anything else can overwrite errno.
std::string LastErrorText()
{
    return ErrorText(errno);
}

namespace User {

std::string CurrentUserName()
{
    const uid_t uid = ::getuid();
    // Grows fourfold on ERANGE, from 1024 through 4096 up to 1048576 bytes, where the retries
    // stop.
    std::vector<char> buffer(1024);
    struct passwd entry {};
    struct passwd* found = nullptr;
    int result = 0;
    // Entries from directory services can outgrow the first buffer.
    while ((result = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < 1024 * 1024)
        buffer.resize(buffer.size() * 4);
    // A result of 0 with found still null means that the user id has no entry.
    if (result != 0 || found == nullptr || found->pw_name == nullptr) {
        if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Failure))
            Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Failure, "getpwuid(" + std::to_string(uid) + ")");
        return std::string();
    }
    // pw_name points into buffer, so the name is copied into the returned string before buffer
    // goes.
    return found->pw_name;
}

// Neither id call can fail, so the optional is always filled.
boost::optional<Pal::IO::FileOwner> CurrentIds()
{
    Pal::IO::FileOwner owner;
    owner.UserId = static_cast<std::uint32_t>(::geteuid());
    owner.GroupId = static_cast<std::uint32_t>(::getgid());
    return owner;
}

} // namespace User

} // namespace Pal::System
