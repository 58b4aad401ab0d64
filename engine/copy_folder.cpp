// The folder watcher's copy folder: where handled files go, how long they
// stay there, and the empty folders left behind.

#include "core/types/io/last_write_time.h"
#include "engine/folder_watcher_impl.h"
#include "pal/diagnostics/exception.h"
#include "pal/io/directory_listing.h"
#include "pal/io/file_operations.h"
#include "pal/io/file_system.h"
#include "pal/io/path.h"
#include "pal/time/date_time_base.h"

#include <algorithm>

namespace Veltrane::Engine {

namespace {

boost::filesystem::path Absolute(const std::string& folder)
{
    const boost::filesystem::path path(folder);
    return path.is_absolute() ? path : Pal::IO::FileSystem::GetCurrentDirectory() / path;
}

void DeleteEmptyDirectoriesIn(const std::string& folder)
{
    if (folder.empty())
        return;
    try {
        Pal::IO::FileSystem::DeleteEmptyDirectories(folder);
    } catch (const std::exception&) {
        // Tried again in a minute.
    }
}

} // namespace

// Moving handled files into a copy folder that is the watched folder,
// under whatever spelling or link, would move each onto itself; one inside
// it would have every file sent again one level deeper, and a watched
// folder inside the copy folder would lose files not yet sent to the
// copy folder's clean-up. Judged by the folders themselves, links
// resolved; a folder that does not exist yet is judged once it does.
void FolderWatcher::Impl::CheckCopyFolder(const std::string& watchFolder, const std::string& copyFolder)
{
    if (copyFolder.empty())
        return;
    const auto watch = Absolute(watchFolder);
    const auto copy = Absolute(copyFolder);
    if (Pal::IO::FileSystem::IsInsideDirectory(watch, copy))
        Pal::ThrowRuntimeException("The copy folder is the watched folder or lies inside it: " + copyFolder);
    if (Pal::IO::FileSystem::IsInsideDirectory(copy, watch))
        Pal::ThrowRuntimeException("The watched folder lies inside the copy folder: " + copyFolder);
}

// The server holds the file as it is.
void FolderWatcher::Impl::HandledFile(const std::string& name)
{
    retries.erase(name);
    if (copyFolder.empty())
        return;
    try {
        CopyFile(name);
    } catch (const std::exception& e) {
        // The file stays; the next run meets it again.
        TraceInformation("Could not move \"" + name + "\" into the copy folder: " + e.what());
    }
}

// Moves a handled file into the copy folder, where its retention
// counts from now. The watched file is deleted only once a whole copy
// of it is in place, on another file system too. A file another
// process has open for writing stays: what that one writes next would
// land in the copy folder, never to be sent.
void FolderWatcher::Impl::CopyFile(const std::string& name)
{
    CheckCopyFolder(watchFolder, copyFolder);
    Pal::IO::FileSystem::MakeDirectory(copyFolder, boost::none);
    const auto source = Pal::IO::Path::CombineToPath(watchFolder, name);
    const auto target = Pal::IO::Path::CombineToPath(copyFolder, name);
    if (!Pal::IO::FileSystem::IsFileAccessible(source))
        Pal::ThrowRuntimeException("It is open for writing, or cannot be read.");
    Pal::IO::FileSystem::MakeDirectory(target.parent_path(), boost::none);
    Pal::IO::FileSystem::MoveFile(source, target);
    Pal::IO::FileSystem::SetLastWriteTime(target, Pal::Time::UtcDateTime::Now());
}

void FolderWatcher::Impl::DeleteOldFiles()
{
    if (copyFolder.empty() || !retentionDays)
        return;
    try {
        CheckCopyFolder(watchFolder, copyFolder);
        const auto threshold = Pal::Time::UtcDateTime::Now().AddDays(-std::max(*retentionDays, 0));
        for (const auto& path : Pal::IO::FileSystem::ListRecursive(copyFolder)) {
            if (!Pal::IO::FileSystem::IsFile(path) ||
                Core::Types::IO::CompareLastWriteTimes(Pal::IO::FileSystem::GetLastWriteTime(path), threshold) >= 0)
                continue;
            TraceInformation("Deleting old file: " + path.string());
            Pal::IO::FileSystem::DeleteFile(path);
        }
        Pal::IO::FileSystem::DeleteEmptyDirectories(copyFolder);
    } catch (const std::exception&) {
        // Tried again in an hour.
    }
}

bool FolderWatcher::Impl::IsCopyFolderApart() const
{
    try {
        CheckCopyFolder(watchFolder, copyFolder);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void FolderWatcher::Impl::RunPeriodicCleanup()
{
    if (oldFileTimer.ElapsedSeconds() > 3600) {
        DeleteOldFiles();
        oldFileTimer.Restart();
    }
    if (emptyFolderTimer.ElapsedSeconds() <= 60)
        return;
    // Without a copy folder the watched folder is the user's own tree:
    // its empty folders are left alone.
    if (!copyFolder.empty() && IsCopyFolderApart()) {
        DeleteEmptyDirectoriesIn(watchFolder);
        DeleteEmptyDirectoriesIn(copyFolder);
    }
    emptyFolderTimer.Restart();
}

} // namespace Veltrane::Engine
