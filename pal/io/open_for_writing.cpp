#include "pal/io/open_for_writing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Pal::IO::Detail {

namespace {

bool IsNumber(const char* name)
{
    if (*name == '\0')
        return false;
    for (; *name != '\0'; ++name)
        if (*name < '0' || *name > '9')
            return false;
    return true;
}

// The access mode in the "flags:" line (octal) of a descriptor's fdinfo.
bool IsWritable(int proc, const std::string& process, const char* descriptor)
{
    const int info = ::openat(proc, (process + "/fdinfo/" + descriptor).c_str(), O_RDONLY | O_CLOEXEC);
    if (info < 0)
        return false;
    char text[512];
    const ssize_t length = ::read(info, text, sizeof text - 1);
    ::close(info);
    if (length <= 0)
        return false;
    text[length] = '\0';
    const char* flags = std::strstr(text, "flags:");
    if (flags == nullptr)
        return false;
    const unsigned long mode = std::strtoul(flags + std::strlen("flags:"), nullptr, 8) & O_ACCMODE;
    return mode == O_WRONLY || mode == O_RDWR;
}

bool HoldsOpenForWriting(int proc, const std::string& process, dev_t device, ino_t inode)
{
    const int folder = ::openat(proc, (process + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    DIR* descriptors = ::fdopendir(folder);
    if (descriptors == nullptr) {
        ::close(folder);
        return false;
    }
    bool found = false;
    while (!found) {
        const dirent* entry = ::readdir(descriptors);
        if (entry == nullptr)
            break;
        struct stat status {};
        // Through the descriptor's link: the status of the file it has open.
        found = IsNumber(entry->d_name) && ::fstatat(folder, entry->d_name, &status, 0) == 0 &&
                status.st_dev == device && status.st_ino == inode && IsWritable(proc, process, entry->d_name);
    }
    ::closedir(descriptors);
    return found;
}

} // namespace

boost::optional<bool> IsOpenForWritingByLease(int readOnlyDescriptor)
{
    // While the lease is held, an open for writing elsewhere would tell
    // this process with a signal, SIGIO by default, whose default action
    // ends it: one that is ignored by default is asked for instead.
    if (::fcntl(readOnlyDescriptor, F_SETSIG, SIGURG) != 0)
        return boost::none;
    if (::fcntl(readOnlyDescriptor, F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(readOnlyDescriptor, F_SETLEASE, F_UNLCK);
        return false;
    }
    if (errno == EAGAIN)
        return true;
    return boost::none;
}

bool IsOpenForWritingByAnyProcess(dev_t device, ino_t inode)
{
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr)
        return false;
    const int proc = ::dirfd(processes);
    bool found = false;
    while (!found) {
        const dirent* entry = ::readdir(processes);
        if (entry == nullptr)
            break;
        found = IsNumber(entry->d_name) && HoldsOpenForWriting(proc, entry->d_name, device, inode);
    }
    ::closedir(processes);
    return found;
}

} // namespace Pal::IO::Detail
