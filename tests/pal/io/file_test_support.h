/*
 * Small probes that read a file's state directly from the system, giving tests a result to compare
 * with the layer's own.
 */
#pragma once

// Helpers shared by the file-layer tests of this folder.

#include "pal/system/page_aligned_buffer.h"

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
using TestSupport::TraceCapture;

// The bytes of page-aligned memory, for direct I/O.
inline char* BytesOf(Pal::PageAlignedBuffer& memory)
{
    return static_cast<char*>(memory.Data());
}

// Also false when the path cannot be examined.
inline bool IsOnTmpfs(const std::string& path)
{
    struct statfs info {};
    return statfs(path.c_str(), &info) == 0 && info.f_type == 0x01021994; // TMPFS_MAGIC
}

// Drops the file type bits, so 0100644 becomes 0644; -1 means stat failed.
inline int ModeOf(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
}

// The mask can only be read by replacing it, so it is briefly 0 for the whole process; no other
// thread should create files meanwhile.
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
