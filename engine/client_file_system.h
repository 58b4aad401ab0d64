/*
 * Declares the file requests a client offers on its shares: virtual Async operations that an
 * implementation supplies, non-virtual twins written here, and two queries that answer directly
 * without a future. A twin starts its Async operation, blocks in get() and returns the value or
 * rethrows the exception kept in the future, so implementing the Async side serves both. A twin
 * must not be called from a task on the client's strand, because the operation it waits for needs
 * that strand.
 */
#pragma once

#include "core/types/io/absolute_file_information.h"
#include "core/types/io/file_folder_types.h"
#include "core/types/io/mount_point_data.h"
#include "core/types/io/relative_file_information.h"
#include "pal/io/bytes_total_and_free.h"

#include <boost/filesystem/path.hpp>
#include <boost/optional.hpp>

#include <future>
#include <string>
#include <vector>

namespace Veltrane::Engine {

// The files of a client's endpoint: its shares and what is in them. Every
// Async operation runs on the client's strand after a lost control channel
// was reconnected; the loss of the channel during the request becomes a
// ControlChannelOfflineException that names the operation. Each has a
// synchronous twin that waits for it.
class IClientFileSystem {
public:
    virtual ~IClientFileSystem() = default;

    virtual std::string GetAbsolutePath(const std::string& mountPoint, const std::string& relativePath) const = 0;
    // The optional has to be opened before its value is read: one that holds false still tests as
    // true in a condition, and none is a third answer beside true and false.
    virtual boost::optional<bool> IsSimulated() const = 0;

    virtual std::future<std::vector<Core::Types::IO::MountPointData>> GetMountPointsAsync() = 0;
    // get() empties the future it is called on. That is harmless on this temporary, but a caller
    // who keeps the Async future can take the result from it once.
    std::vector<Core::Types::IO::MountPointData> GetMountPoints() { return GetMountPointsAsync().get(); }

    virtual std::future<std::vector<Core::Types::IO::MountPointData>> GetActualMountPointsAsync() = 0;
    std::vector<Core::Types::IO::MountPointData> GetActualMountPoints() { return GetActualMountPointsAsync().get(); }

    virtual std::future<std::vector<Core::Types::IO::RelativeFileInformation>> GetFileListAsync(
        const std::string& mountPoint, const std::string& relativePath, Core::Types::IO::FileFolderTypes types) = 0;
    std::vector<Core::Types::IO::RelativeFileInformation> GetFileList(const std::string& mountPoint,
                                                                      const std::string& relativePath,
                                                                      Core::Types::IO::FileFolderTypes types)
    {
        return GetFileListAsync(mountPoint, relativePath, types).get();
    }

    // Has the same parameters and result type as GetFileListAsync, so swapping the two would
    // compile unnoticed; each twin must stay paired with its own request.
    virtual std::future<std::vector<Core::Types::IO::RelativeFileInformation>> GetActualFileListAsync(
        const std::string& mountPoint, const std::string& relativePath, Core::Types::IO::FileFolderTypes types) = 0;
    std::vector<Core::Types::IO::RelativeFileInformation> GetActualFileList(const std::string& mountPoint,
                                                                            const std::string& relativePath,
                                                                            Core::Types::IO::FileFolderTypes types)
    {
        return GetActualFileListAsync(mountPoint, relativePath, types).get();
    }

    // Whether the directory was created.
    virtual std::future<bool> CreateDirectoryAsync(const std::string& mountPoint, const std::string& relativePath) = 0;
    bool CreateDirectory(const std::string& mountPoint, const std::string& relativePath)
    {
        // A false comes back as an ordinary value, not as an exception, so callers have to look at
        // it.
        return CreateDirectoryAsync(mountPoint, relativePath).get();
    }

    // One bool answers for the whole list, so a false does not tell which path it concerns.
    virtual std::future<bool> RemoveFilesOrDirectoriesAsync(const std::string& mountPoint,
                                                            const std::vector<std::string>& relativePaths) = 0;
    bool RemoveFilesOrDirectories(const std::string& mountPoint, const std::vector<std::string>& relativePaths)
    {
        return RemoveFilesOrDirectoriesAsync(mountPoint, relativePaths).get();
    }

    // A single mountPoint covers both paths, so a rename cannot name a second share as its target.
    virtual std::future<void> RenameFileOrDirectoryAsync(const std::string& mountPoint,
                                                         const std::string& fromRelativePath,
                                                         const std::string& toRelativePath) = 0;
    void RenameFileOrDirectory(const std::string& mountPoint, const std::string& fromRelativePath,
                               const std::string& toRelativePath)
    {
        // There is no value to return, but get() is still needed: it waits for the rename and
        // rethrows its failure.
        RenameFileOrDirectoryAsync(mountPoint, fromRelativePath, toRelativePath).get();
    }

    virtual std::future<Pal::IO::BytesTotalAndFree> GetCapacityAsync(const std::string& mountPoint) = 0;
    Pal::IO::BytesTotalAndFree GetCapacity(const std::string& mountPoint) { return GetCapacityAsync(mountPoint).get(); }

    virtual std::future<Pal::IO::BytesTotalAndFree> GetActualCapacityAsync(const std::string& mountPoint) = 0;
    Pal::IO::BytesTotalAndFree GetActualCapacity(const std::string& mountPoint)
    {
        return GetActualCapacityAsync(mountPoint).get();
    }

    // The named files of the local directory that differ from the server's
    // copies in relativeDirectory of the share, or that it lacks.
    virtual std::future<std::vector<Core::Types::IO::AbsoluteFileInformation>> ResolveFileDifferencesAsync(
        const boost::filesystem::path& localDirectory, const std::vector<std::string>& names,
        const std::string& mountPoint, const boost::filesystem::path& relativeDirectory) = 0;
    std::vector<Core::Types::IO::AbsoluteFileInformation> ResolveFileDifferences(
        const boost::filesystem::path& localDirectory, const std::vector<std::string>& names,
        const std::string& mountPoint, const boost::filesystem::path& relativeDirectory)
    {
        // An empty result means that no named file needs sending. The folder watcher asks with one
        // name, uploads the front entry's path if there is one, and may otherwise treat the file
        // as handled, so a failed comparison has to arrive as an exception and not as an empty
        // list.
        return ResolveFileDifferencesAsync(localDirectory, names, mountPoint, relativeDirectory).get();
    }
};

} // namespace Veltrane::Engine
