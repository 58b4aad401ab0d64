/*
 * Replaces a file by writing a temporary one beside it and renaming that over the target. Each
 * step that fails goes to Fail, which throws with the system's error text.
 */
#include "pal/io/atomic_file.h"

#include "pal/diagnostics/exception.h"
#include "pal/io/file_copy.h"
#include "pal/system/system_info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iomanip>

namespace Pal::IO {

namespace {

[[noreturn]] void Fail(const char* what, const std::string& path, int error)
{
    auto message = Pal::MessageStream();
    // Quotes and escapes as Boost prints its paths, so a quote inside a name appears as &".
    message << what << std::quoted(path, '"', '&') << ": " << Pal::System::ErrorText(error);
    Pal::ThrowRuntimeException(message);
}

} // namespace

void WriteFileAtomically(const std::string& path, const std::string& text, std::uint32_t permissions)
{
    std::string temporaryPath;
    const int descriptor = Detail::CreateTemporaryBeside(path, temporaryPath);
    if (descriptor < 0)
        Fail("Cannot create a temporary file for ", path, errno);

    // The chain stops at the first failure, so errno still belongs to that step when it is saved
    // below, before close can overwrite it.
    const bool written = ::fchmod(descriptor, permissions) == 0 &&
                         Detail::WriteAll(descriptor, text.data(), text.size()) && ::fsync(descriptor) == 0;
    const int writeError = errno;
    if (::close(descriptor) != 0 || !written) {
        ::unlink(temporaryPath.c_str());
        Fail("Cannot write ", temporaryPath, written ? errno : writeError);
    }
    if (::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        // Saved because unlink may change errno.
        const int error = errno;
        ::unlink(temporaryPath.c_str());
        Fail("Cannot replace file ", path, error);
    }
    Detail::SyncFolderOf(path);
}

} // namespace Pal::IO
