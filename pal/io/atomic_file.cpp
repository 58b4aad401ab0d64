#include "pal/io/atomic_file.h"

#include "pal/diagnostics/exception.h"
#include "pal/system/system_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iomanip>
#include <vector>

namespace Pal::IO {

namespace {

[[noreturn]] void Fail(const char* what, const std::string& path, int error)
{
    auto message = Pal::MessageStream();
    message << what << std::quoted(path, '"', '&') << ": " << Pal::System::ErrorText(error);
    Pal::ThrowRuntimeException(message);
}

bool WriteAll(int descriptor, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(descriptor, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Makes the completed rename survive a crash; a file system that refuses
// to sync a folder loses only that guarantee.
void SyncFolder(const std::string& folder)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

} // namespace

void WriteFileAtomically(const std::string& path, const std::string& text, std::uint32_t permissions)
{
    const std::size_t slash = path.rfind('/');
    const std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);

    std::string pattern = prefix + "." + name + ".tmp-XXXXXX";
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0)
        Fail("Cannot create a temporary file for ", path, errno);
    const std::string temporaryPath = temporary.data();

    const bool written = ::fchmod(descriptor, permissions) == 0 && WriteAll(descriptor, text) && ::fsync(descriptor) == 0;
    const int writeError = errno;
    if (::close(descriptor) != 0 || !written) {
        ::unlink(temporaryPath.c_str());
        Fail("Cannot write ", temporaryPath, written ? errno : writeError);
    }
    if (::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporaryPath.c_str());
        Fail("Cannot replace file ", path, error);
    }
    SyncFolder(folder);
}

} // namespace Pal::IO
