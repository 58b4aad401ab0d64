#pragma once

#include "core/common/channel/disk_status.h"
#include "core/types/io/mount_point_data.h"
#include "core/types/io/mount_point_information.h"
#include "core/types/io/relative_file_information.h"
#include "pal/io/bytes_total_and_free.h"
#include "pal/io/file_owner.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Veltrane::Core::Server {

// The host's shares and the operations on their files. Share names come
// from clients; relative paths have been checked by the server (no NUL or
// control bytes, no leading "/", no ".." component), and the host resolves
// them below the share's folder, refusing any that leaves it through a
// symbolic link. Owned by the host; safe for concurrent calls; never calls
// back into the server.
class IServerDiskOperationsCallback {
public:
    virtual ~IServerDiskOperationsCallback() = default;

    virtual std::vector<std::string> GetMountPointNames() = 0;
    virtual std::vector<Types::IO::MountPointData> GetMountPoints() = 0;
    virtual std::vector<Types::IO::MountPointInformation> GetMountPointInformation() = 0;
    // Replaces the share definitions (the host validates them) and returns
    // the new data version.
    virtual std::int32_t SetMountPointInformation(
        const std::vector<Types::IO::MountPointInformation>& mountPointInformation) = 0;
    // The version SetMountPointInformation returned last. The server core
    // does not call it.
    virtual std::int32_t GetMountPointInformationVersion() { return 0; }
    // One entry per share; sets the version of the share definitions.
    virtual std::vector<Common::Channel::DiskStatus> GetDiskStatus(std::int32_t& mountPointsVersion) = 0;
    virtual std::string GetAbsolutePath(const std::string& share, const std::string& relativePath) = 0;
    virtual bool RemoveFilesOrDirectories(const std::string& share, const std::vector<std::string>& relativePaths) = 0;
    virtual std::vector<Types::IO::RelativeFileInformation> ListFileOrDirectory(const std::string& share,
                                                                                const std::string& relativePath,
                                                                                bool includeParentDirectoryInResult,
                                                                                std::int32_t fileFolderTypes) = 0;
    // The shares as folder entries.
    virtual std::vector<Types::IO::RelativeFileInformation> ListMountPoints() = 0;
    virtual bool CreateDirectory(const boost::optional<Pal::IO::FileOwner>& owner, const std::string& share,
                                 const std::string& relativePath) = 0;
    virtual Pal::IO::BytesTotalAndFree GetCapacity(const std::string& share) = 0;
    // True when renamed; fills the two absolute paths.
    virtual bool RenameFileOrDirectory(const boost::optional<Pal::IO::FileOwner>& owner, const std::string& share,
                                       const std::string& fromRelativePath, const std::string& toRelativePath,
                                       std::string& fromAbsolutePath, std::string& toAbsolutePath) = 0;
    // rootPath: the folder below which the share's relative paths lie. An
    // unknown share fails.
    virtual void GetMountPointPaths(const std::string& share, std::string& firstPath, std::string& rootPath) = 0;
    virtual std::vector<std::string> GetAbsolutePaths(const std::string& share,
                                                      const std::vector<std::string>& relativePaths) = 0;
};

} // namespace Veltrane::Core::Server
