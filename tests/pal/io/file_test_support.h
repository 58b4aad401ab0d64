#pragma once

// Helpers shared by the file-layer tests of this folder.

#include "support/failure_text.h"
#include "support/trace_capture.h"

#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace FileTestSupport {

using TestSupport::FailureOf;

// Collects every trace line up to level 4 while it lives.
class TraceCapture : public TestSupport::TraceCapture {
public:
    TraceCapture()
        : TestSupport::TraceCapture(4)
    {
    }

    // Whether a line "level:text" was traced, such as "2:Not a ...".
    bool Contains(const std::string& levelAndText) const
    {
        for (const auto& [level, text] : Lines())
            if (std::to_string(level) + ":" + text == levelAndText)
                return true;
        return false;
    }
};

// Page-aligned memory for direct I/O.
struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using AlignedBytes = std::unique_ptr<char[], FreeDeleter>;

inline AlignedBytes AllocatePageAligned(std::size_t size)
{
    void* memory = nullptr;
    if (posix_memalign(&memory, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), size) != 0)
        return nullptr;
    return AlignedBytes(static_cast<char*>(memory));
}

inline bool IsOnTmpfs(const std::string& path)
{
    struct statfs info {};
    return statfs(path.c_str(), &info) == 0 && info.f_type == 0x01021994; // TMPFS_MAGIC
}

inline int ModeOf(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
}

inline int CurrentUmask()
{
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<int>(mask);
}

inline std::int64_t ModificationTimeOf(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? static_cast<std::int64_t>(status.st_mtime) : -1;
}

} // namespace FileTestSupport
