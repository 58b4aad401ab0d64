#include "pal/io/link_free_path.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace Pal::IO::LinkFreePath {
namespace {

// Without O_DIRECTORY an O_PATH open with O_NOFOLLOW would open a link
// itself; with it a link fails as no folder.
constexpr int FolderStep = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Closes the descriptor and keeps the errno of what failed before.
void CloseKeepingErrno(int descriptor)
{
    const int error = errno;
    ::close(descriptor);
    errno = error;
}

// The folder part and the last component: "/a/b" is "/a" and "b", "b" is ""
// (the working folder) and "b", "/" is "/" and ".".
void SplitLast(const std::string& path, std::string& folder, std::string& name)
{
    const std::size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty())
        name = ".";
}

// The folder in one call that follows no link on the way (openat2), or -1
// where that cannot be had: a kernel before 5.6, a seccomp filter that does
// not know the call, or any failure, which the walk then meets and reports
// itself.
int OpenFolderAtOnce(const std::string& folder)
{
    open_how how {};
    how.flags = static_cast<__u64>(FolderStep);
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long opened = ::syscall(SYS_openat2, AT_FDCWD, folder.empty() ? "." : folder.c_str(), &how, sizeof how);
    return static_cast<int>(opened);
}

// A descriptor (O_PATH) of the folder, reached one component at a time; with
// makeMissing a missing folder is made (0777 less the umask, as any new
// folder) and walked into. -1 with errno set on failure. A folder that
// exists, with no link on the way, costs one call (a received file's folder
// is reached three times).
int OpenFolder(const std::string& folder, bool makeMissing, std::string& stoppedAt)
{
    const int error = errno;
    const int atOnce = OpenFolderAtOnce(folder);
    errno = error;
    if (atOnce != -1)
        return atOnce;
    int current = ::open(!folder.empty() && folder[0] == '/' ? "/" : ".", FolderStep);
    std::size_t start = 0;
    while (current != -1) {
        start = folder.find_first_not_of('/', start);
        if (start == std::string::npos)
            break;
        const std::size_t end = folder.find('/', start);
        const std::string name = folder.substr(start, end - start);
        int next = ::openat(current, name.c_str(), FolderStep);
        // EEXIST: another writer made it in between, and it is walked into
        // as if it had been there.
        if (next == -1 && errno == ENOENT && makeMissing &&
            (::mkdirat(current, name.c_str(), 0777) == 0 || errno == EEXIST))
            next = ::openat(current, name.c_str(), FolderStep);
        CloseKeepingErrno(current);
        current = next;
        if (current == -1)
            stoppedAt = folder.substr(0, end);
        start = end;
    }
    return current;
}

// The folder of the path's last component, reached by the walk, and that
// component.
int OpenParent(const std::string& path, std::string& name)
{
    std::string folder;
    SplitLast(path, folder, name);
    std::string ignored;
    return OpenFolder(folder, false, ignored);
}

} // namespace

int OpenFile(const std::string& path, int hostFlags, mode_t mode)
{
    open_how how {};
    how.flags = static_cast<__u64>(hostFlags);
    // openat2 refuses a mode that nothing would be created with.
    how.mode = (hostFlags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long opened = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    // A kernel before 5.6 has no openat2; a seccomp filter that does not
    // know the call may answer EPERM instead. The walk holds either way, and
    // a real EPERM comes back from it as well.
    if (opened != -1 || (errno != ENOSYS && errno != EPERM))
        return static_cast<int>(opened);
    std::string name;
    const int parent = OpenParent(path, name);
    if (parent == -1)
        return -1;
    const int descriptor = ::openat(parent, name.c_str(), hostFlags | O_NOFOLLOW, mode);
    CloseKeepingErrno(parent);
    return descriptor;
}

bool MakeFolder(const std::string& path, const boost::optional<FileOwner>& owner, std::string& stoppedAt)
{
    std::string folder;
    std::string name;
    SplitLast(path, folder, name);
    const int parent = OpenFolder(folder, true, stoppedAt);
    if (parent == -1)
        return false;
    stoppedAt = path;
    const bool made = ::mkdirat(parent, name.c_str(), 0755) == 0;
    if (!made && errno != EEXIST) {
        CloseKeepingErrno(parent);
        return false;
    }
    // A folder made here is opened for reading, which the mode and owner
    // changes need (an O_PATH descriptor takes neither); an existing one only
    // has to be a folder.
    const int descriptor =
        ::openat(parent, name.c_str(), made ? O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC : FolderStep);
    CloseKeepingErrno(parent);
    if (descriptor == -1)
        return false;
    if (made) {
        // Failures are ignored, as the folder maker that follows links does.
        int ignored = ::fchmod(descriptor, 0755);
        if (owner)
            ignored = ::fchown(descriptor, owner->UserId, owner->GroupId);
        static_cast<void>(ignored);
    }
    ::close(descriptor);
    return true;
}

bool Rename(const std::string& from, const std::string& to)
{
    std::string fromName;
    std::string toName;
    const int source = OpenParent(from, fromName);
    if (source == -1)
        return false;
    const int target = OpenParent(to, toName);
    const bool renamed = target != -1 && ::renameat(source, fromName.c_str(), target, toName.c_str()) == 0;
    if (target != -1)
        CloseKeepingErrno(target);
    CloseKeepingErrno(source);
    return renamed;
}

int RemoveFileOrLink(const std::string& path)
{
    std::string name;
    const int parent = OpenParent(path, name);
    if (parent == -1)
        return errno == ENOENT ? 0 : -1;
    struct stat status {};
    int result = 0;
    if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        result = errno == ENOENT ? 0 : -1;
    else if (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode))
        // ENOENT: another remover was first, which leaves what was asked.
        result = ::unlinkat(parent, name.c_str(), 0) == 0 ? 1 : (errno == ENOENT ? 0 : -1);
    CloseKeepingErrno(parent);
    return result;
}

} // namespace Pal::IO::LinkFreePath
