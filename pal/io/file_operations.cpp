/*
 * Path-based file and folder operations, built on Boost.Filesystem and on direct system calls
 * where one atomic step or a precise error is needed. The functions keep no state, but the current
 * directory they read and set belongs to the whole process. Many check the kind of path first,
 * then act, and some look again afterwards to judge the outcome. Copies and moves between file
 * systems go through Detail::CopyBeside, so the target's name appears only on finished content.
 * The variants that follow no links hand their work to LinkFreePath.
 */
#include "pal/io/file_operations.h"

#include "pal/diagnostics/exception.h"
#include "pal/io/file_copy.h"
#include "pal/io/file_system.h"
#include "pal/io/link_free_path.h"
#include "pal/io/open_for_writing.h"
#include "pal/system/system_info.h"

#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/system/error_code.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace fs = boost::filesystem;

namespace Pal::IO::FileSystem {
namespace {

void ThrowIfEmptyPath(const fs::path& path, const char* name)
{
    Pal::ThrowIfEmpty(path.native(), name);
}

} // namespace

bool IsFileAccessible(const fs::path& path)
{
    if (!IsFile(path))
        return false;
    // Never waits: an open that would break another process's lease fails
    // at once, and so does one that meets a folder or a pipe put there
    // since.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status {};
    // Asked of the descriptor, not the path, so the answer concerns the file really opened even if
    // the name has changed hands since IsFile.
    bool accessible = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    if (accessible) {
        const boost::optional<bool> leased = Detail::IsOpenForWritingByLease(descriptor);
        // The lease gives the answer where it can; without one, the file's writers are looked up
        // by device and inode. A writer found either way makes the file not accessible.
        accessible = !(leased ? *leased : Detail::IsOpenForWritingByAnyProcess(status.st_dev, status.st_ino));
    }
    ::close(descriptor);
    return accessible;
}

std::string WhyUnreadable(const fs::path& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // The text is taken straight after the failed open, while errno still belongs to it. An empty
    // answer means the open worked, which it also does for a readable folder.
    if (descriptor < 0)
        return Pal::System::LastErrorText();
    ::close(descriptor);
    return std::string();
}

std::int32_t GetPermissions(const fs::path& path)
{
    if (path.empty())
        return 0;
    boost::system::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_not_found)
        return 0;
    // 0xFFFF lies outside the 07777 range of real modes, so a failed query differs from a missing
    // file (0) and from any true permissions.
    if (status.type() == fs::status_error)
        return 0xFFFF;
    return static_cast<std::int32_t>(status.permissions() & 07777);
}

std::int64_t GetFileSize(const fs::path& path)
{
    if (!IsFile(path))
        return 0;
    boost::system::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

Pal::Time::UtcDateTime GetLastWriteTime(const fs::path& path)
{
    if (path.empty())
        return Pal::Time::UtcDateTime::MinValue();
    boost::system::error_code error;
    const std::time_t seconds = fs::last_write_time(path, error);
    if (error)
        return Pal::Time::UtcDateTime::MinValue();
    return Pal::Time::UtcDateTime::FromWholeSeconds(seconds);
}

bool IsDirectoryEmpty(const fs::path& path)
{
    // A missing path is no directory either and ends in the same exception.
    if (fs::status(path).type() != fs::directory_file)
        Pal::ThrowRuntimeException("Not a directory.");
    // A default-constructed iterator is the end marker, and the entries "." and ".." are skipped,
    // so equality means there is nothing inside.
    return fs::directory_iterator(path) == fs::directory_iterator();
}

fs::path GetCurrentDirectory()
{
    boost::system::error_code error;
    fs::path current = fs::current_path(error);
    return error ? fs::path() : current;
}

bool SetCurrentDirectory(const fs::path& path)
{
    ThrowIfEmptyPath(path, "fullpath");
    if (!IsDirectory(path))
        return false;
    boost::system::error_code error;
    // Changes how relative paths resolve in every thread of the process.
    fs::current_path(path, error);
    return !error;
}

void MakeDirectory(const fs::path& path, const boost::optional<FileOwner>& owner)
{
    ThrowIfEmptyPath(path, "fullpath");
    boost::system::error_code error;
    const bool created = fs::create_directories(path, error);
    if (error) {
        auto m = Pal::MessageStream();
        m << "Make directory '" << path << "' failed.";
        Pal::ThrowRuntimeException(m);
    }
    // No error and nothing created means the folder was already there; its mode and owner are then
    // left alone.
    if (!created)
        return;
    // Set explicitly because the umask has cut the mode given at creation. Only the last folder
    // gets this mode and the owner, not parents created on the way, and a refusal here is not
    // reported.
    fs::permissions(path, static_cast<fs::perms>(0755), error);
    if (owner)
        ChangeOwner(path, *owner);
}

void MakeDirectoryFollowingNoLinks(const fs::path& path, const boost::optional<FileOwner>& owner)
{
    ThrowIfEmptyPath(path, "fullpath");
    std::string stoppedAt;
    if (LinkFreePath::MakeFolder(path.native(), owner, stoppedAt))
        return;
    auto m = Pal::MessageStream();
    m << "Make directory '" << path << "' failed";
    // Looked at only after the failure, to name the link in the message when that is where the
    // walk stopped.
    if (IsSymbolicLink(stoppedAt))
        m << ": " << fs::path(stoppedAt) << " is a symbolic link"; // quoted, as the path
    m << ".";
    Pal::ThrowRuntimeException(m);
}

bool MakeDirectory(const fs::path& path)
{
    // Failure leaves as an exception, so the caller sees true for a new folder and an existing one
    // alike.
    MakeDirectory(path, boost::none);
    return true;
}

bool MakeDirectory(const fs::path& path, const FileOwner& owner)
{
    // The explicit optional selects the other overload; passing the owner as it is would call this
    // function again without end.
    MakeDirectory(path, boost::optional<FileOwner>(owner));
    return true;
}

bool CopyFile(const fs::path& source, const fs::path& target)
{
    if (!IsFile(source))
        Pal::ThrowRuntimeException("Source file does not exist");
    struct stat existing {};
    // lstat does not follow links, so even a dangling link at the target counts as something
    // standing there.
    if (target.empty() || ::lstat(target.c_str(), &existing) == 0)
        return false;
    std::string temporary;
    try {
        // A copy that fails becomes false here, whereas a missing source has already thrown above.
        // Owner and times are not carried over, only the permission bits.
        temporary = Detail::CopyBeside(source.native(), target.native(), false);
    } catch (const Pal::RuntimeException&) {
        return false;
    }
    // Only where nothing stands, in one step: a target made meanwhile is
    // kept. A file system without the no-replace rename takes a hard link.
    bool placed = ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
    // link also refuses an existing target, so the rule of not replacing holds here too.
    // Afterwards the file has two names, and the unlink below drops the temporary one.
    if (!placed && errno == EINVAL)
        placed = ::link(temporary.c_str(), target.c_str()) == 0;
    ::unlink(temporary.c_str());
    return placed;
}

bool DeleteFile(const fs::path& path)
{
    ThrowIfEmptyPath(path, "fullpath");
    if (!IsFile(path))
        return false;
    boost::system::error_code error;
    fs::remove(path, error);
    if (error) {
        auto m = Pal::MessageStream();
        m << "Error occurred deleting file " << error.message();
        Pal::ThrowRuntimeException(m);
    }
    // A second look, so that true is returned only when no file is found at the path any more.
    if (IsFile(path)) {
        auto m = Pal::MessageStream();
        m << "Cannot delete file " << path;
        Pal::ThrowRuntimeException(m);
    }
    return true;
}

bool DeleteSymbolicLink(const fs::path& path)
{
    ThrowIfEmptyPath(path, "fullpath");
    if (!IsSymbolicLink(path))
        return false;
    // Removes the link itself; what it points to is untouched.
    if (::unlink(path.c_str()) != 0) {
        auto m = Pal::MessageStream();
        m << "Cannot delete the symbolic link " << path << ": " << Pal::System::ErrorText(errno);
        Pal::ThrowRuntimeException(m);
    }
    return true;
}

bool DeleteFileOrLinkFollowingNoLinks(const fs::path& path)
{
    ThrowIfEmptyPath(path, "fullpath");
    const int removed = LinkFreePath::RemoveFileOrLink(path.native());
    // Three outcomes: -1 is a failure and throws, 1 means something was removed, and the rest
    // returns false.
    if (removed == -1) {
        auto m = Pal::MessageStream();
        m << "Cannot delete " << path << ": " << Pal::System::ErrorText(errno);
        Pal::ThrowRuntimeException(m);
    }
    return removed == 1;
}

bool DeleteDirectory(const fs::path& path)
{
    ThrowIfEmptyPath(path, "fullpath");
    if (!IsDirectory(path))
        return false;
    boost::system::error_code ignored;
    fs::remove_all(path, ignored);
    // Success is judged by whether the folder is gone, not by the error code, so an error on the
    // way does not matter if nothing is left.
    if (IsDirectory(path)) {
        auto m = Pal::MessageStream();
        m << "Cannot delete directory " << path;
        Pal::ThrowRuntimeException(m);
    }
    return true;
}

bool TryDeleteDirectory(const fs::path& path)
{
    ThrowIfEmptyPath(path, "fullpath");
    if (!IsDirectory(path))
        return false;
    boost::system::error_code error;
    fs::remove_all(path, error);
    // Here the error code decides and a failed removal does not throw; part of the contents may be
    // gone when this is false.
    return !error;
}

bool Delete(const fs::path& path, bool recursive)
{
    ThrowIfEmptyPath(path, "fullpath");
    if (!Exists(path))
        return false;
    boost::system::error_code error;
    // Without recursive, a folder that still has entries is refused by the system and the answer
    // is false.
    if (recursive)
        fs::remove_all(path, error);
    else
        fs::remove(path, error);
    return !error;
}

bool Move(const fs::path& source, const fs::path& target)
{
    ThrowIfEmptyPath(source, "sourcePath");
    ThrowIfEmptyPath(target, "targetPath");
    // The rename replaces a file at the target in one step, so a move that
    // fails (a missing source, another volume) never costs the target.
    boost::system::error_code error;
    fs::rename(source, target, error);
    // A rename of a folder onto a file gives ENOTDIR, but so does a path that leads through a
    // file. Both ends are therefore checked before the target is deleted.
    if (!error)
        return true;
    // Only a folder cannot take a file's place by itself.
    if (error.value() != ENOTDIR || !IsDirectory(source) || !IsFile(target))
        return false;
    DeleteFile(target);
    fs::rename(source, target, error);
    return !error;
}

void MoveFile(const fs::path& source, const fs::path& target)
{
    ThrowIfEmptyPath(source, "sourcePath");
    ThrowIfEmptyPath(target, "targetPath");
    // Takes the error as a parameter, so errno is read before the message is built.
    const auto fail = [&](int error) {
        auto m = Pal::MessageStream();
        m << "Cannot move " << source << " to " << target << ": " << Pal::System::ErrorText(error);
        Pal::ThrowRuntimeException(m);
    };
    if (::rename(source.c_str(), target.c_str()) == 0)
        return;
    // Only EXDEV, a target on another file system, is worth a copy; any other refusal is final.
    if (errno != EXDEV)
        fail(errno);
    // The target appears whole or not at all, and the source goes only
    // once its copy is safely in place.
    const std::string temporary = Detail::CopyBeside(source.native(), target.native(), true);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail(error);
    }
    // Must come before the source is unlinked: otherwise a crash could keep the removal and lose
    // the new name. If the unlink then fails, the caller gets an exception while both files exist.
    Detail::SyncFolderOf(target.native());
    if (::unlink(source.c_str()) != 0)
        fail(errno);
}

bool RenameFollowingNoLinks(const fs::path& source, const fs::path& target)
{
    ThrowIfEmptyPath(source, "sourcePath");
    ThrowIfEmptyPath(target, "targetPath");
    return LinkFreePath::Rename(source.native(), target.native());
}

bool SetFileLength(const fs::path& path, std::int64_t length)
{
    ThrowIfEmptyPath(path, "pathname");
    // Checked before the cast below, which would turn -1 into 18446744073709551615.
    if (length < 0)
        Pal::ThrowRuntimeException("Invalid length value, cannot be negative.");
    boost::system::error_code error;
    fs::resize_file(path, static_cast<std::uintmax_t>(length), error);
    return !error;
}

void ChangeOwner(const fs::path& path, const FileOwner& owner)
{
    ThrowIfEmptyPath(path, "fullpath");
    // Best effort: a process without the right to give files away carries on with the owner
    // unchanged. A link is followed to its target.
    const int ignored = ::chown(path.c_str(), owner.UserId, owner.GroupId);
    static_cast<void>(ignored);
}

void SetPermissions(const fs::path& path, std::int32_t permissions)
{
    ThrowIfEmptyPath(path, "fullpath");
    boost::system::error_code ignored;
    // The mask drops file type bits, so 0100644 becomes 0644, and keeps higher bits from reaching
    // Boost, which reads some of them as add or remove options.
    fs::permissions(path, static_cast<fs::perms>(permissions & 07777), ignored);
}

bool SetLastWriteTime(const fs::path& path, const Pal::Time::UtcDateTime& time)
{
    return SetLastWriteTime(path, ToEpochSeconds(time));
}

bool SetLastWriteTime(const fs::path& path, std::int64_t secondsSinceEpoch)
{
    ThrowIfEmptyPath(path, "fullpath");
    struct timespec times[2] {};
    // Leaves the access time as it is; only the second entry, the modification time, is applied.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(secondsSinceEpoch);
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::int64_t ToEpochSeconds(const Pal::Time::UtcDateTime& time)
{
    return time.WholeSeconds();
}

void Sync()
{
    ::sync();
}

bool IsInsideDirectory(const fs::path& root, const fs::path& path)
{
    boost::system::error_code error;
    const fs::path resolvedRoot = fs::canonical(root, error);
    if (error)
        return false;
    // The root must exist, but the path need not: its existing part is resolved through links and
    // the rest is only normalised, so a file yet to be created can be tested.
    const fs::path resolved = fs::weakly_canonical(path, error);
    if (error)
        return false;
    // Component by component, so "/share-other" is not inside "/share".
    auto inner = resolved.begin();
    for (auto outer = resolvedRoot.begin(); outer != resolvedRoot.end(); ++outer, ++inner) {
        // For the root "/share", the path "/share/a" matches on "/" and "share" and is inside, as
        // is "/share" itself; "/" runs out of components first and is not.
        if (inner == resolved.end() || *inner != *outer)
            return false;
    }
    return true;
}

} // namespace Pal::IO::FileSystem
