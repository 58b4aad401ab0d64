#pragma once

#include "apps/server-host/share_path_resolver.h"
#include "apps/server-host/share_store.h"
#include "core/server/server_disk_operations_callback.h"

#include <boost/filesystem/path.hpp>

namespace Veltrane::Applications::ServerHost {

// The server's file operations on its shares. A share's folder is taken
// only while it leads to the storage folder or inside it
// (ShareStore::GetFolder), and every relative path goes through
// ResolveInsideShare; the share's folder itself can be neither
// removed nor renamed, and a rename never replaces what is at its target.
// Listings leave out symbolic links, so nothing outside a share is shown; a
// removal takes a link itself. A create answers false only for a folder
// that is there, a removal or a rename only for an item that is not; every
// other one not carried out fails, saying why.
class HostDiskOperations : public Core::Server::IServerDiskOperationsCallback {
public:
    explicit HostDiskOperations(ShareStore& shares);

    std::vector<std::string> GetMountPointNames() override;
    std::vector<Core::Types::IO::MountPointData> GetMountPoints() override;
    std::vector<Core::Types::IO::MountPointInformation> GetMountPointInformation() override;
    std::int32_t SetMountPointInformation(
        const std::vector<Core::Types::IO::MountPointInformation>& mountPointInformation) override;
    std::int32_t GetMountPointInformationVersion() override;
    std::vector<Core::Common::Channel::DiskStatus> GetDiskStatus(std::int32_t& mountPointsVersion) override;
    // The path of an item to remove: it may end in a link.
    std::string GetAbsolutePath(const std::string& share, const std::string& relativePath) override;
    bool RemoveFilesOrDirectories(const std::string& share, const std::vector<std::string>& relativePaths) override;
    std::vector<Core::Types::IO::RelativeFileInformation> ListFileOrDirectory(const std::string& share,
                                                                              const std::string& relativePath,
                                                                              bool includeParentDirectoryInResult,
                                                                              std::int32_t fileFolderTypes) override;
    std::vector<Core::Types::IO::RelativeFileInformation> ListMountPoints() override;
    bool CreateDirectory(const boost::optional<Pal::IO::FileOwner>& owner, const std::string& share,
                         const std::string& relativePath) override;
    Pal::IO::BytesTotalAndFree GetCapacity(const std::string& share) override;
    bool RenameFileOrDirectory(const boost::optional<Pal::IO::FileOwner>& owner, const std::string& share,
                               const std::string& fromRelativePath, const std::string& toRelativePath,
                               std::string& fromAbsolutePath, std::string& toAbsolutePath) override;
    void GetMountPointPaths(const std::string& share, std::string& firstPath, std::string& rootPath) override;
    std::vector<std::string> GetAbsolutePaths(const std::string& share,
                                              const std::vector<std::string>& relativePaths) override;

private:
    boost::filesystem::path Resolve(const std::string& share, const std::string& relativePath) const;
    // As Resolve, refusing the share's folder itself for what the verb does.
    boost::filesystem::path ResolveBelowFolder(const std::string& share, const std::string& relativePath,
                                               const char* verb, FinalLink finalLink) const;

    ShareStore& shares_;
};

} // namespace Veltrane::Applications::ServerHost
