#pragma once

#include "core/types/io/mount_point_information.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Veltrane::Applications::Rosterfeed {

// The home share of an account that is not an administrator, from the
// HomeDirectory column: "/Projects" is the share Projects itself,
// "/Projects/teams/alice" a share "Projects_alice" whose folder is
// teams/alice inside Projects.
class HomeDirectoryShare {
public:
    // Fails for a home directory that is not absolute ("Full path is not
    // absolute: "), begins with two slashes ("Invalid path root: "), has a
    // ".." component, has a folder name below its share that the server
    // would not store ("Line <n> contains an invalid home directory: " and
    // the reason of Core::Types::IO::CheckStorableName: a control byte,
    // '"', '<', '>', '|', not UTF-8, ...), or names no share ("Error line:
    // <n>.  Could not determine (existing) mount point.").
    HomeDirectoryShare(std::string userName, const std::string& homeDirectory, std::uint32_t lineNumber);

    const std::string& GetShareName() const { return shareName_; }
    const std::string& GetUserName() const { return userName_; }
    const boost::filesystem::path& GetHomeDirectory() const { return homeDirectory_; }
    // The parent share's name as written, and the path below it.
    const std::string& GetMountPoint() const { return mountPoint_; }
    const std::string& GetRelativePath() const { return relativePath_; }
    std::uint32_t GetLineNumber() const { return lineNumber_; }

private:
    std::string userName_;
    // With '\' as '/'.
    boost::filesystem::path homeDirectory_;
    std::string mountPoint_;
    std::string relativePath_;
    std::string shareName_;
    std::uint32_t lineNumber_;
};

// The parent share's name alone for an empty relative path, else the
// parent's name, "_" and the user name.
std::string ComposeShareName(const std::string& mountPoint, const std::string& relativePath,
                             const std::string& userName);

// Makes sure the share list holds the home share. A share of that name (in
// any case) is taken only when its folder is the one the home directory
// names; that folder is made again when it went while its parent share's
// folder is there. Otherwise the home share is added below its parent
// share (found by name in any case; "Cannot locate parent share for:
// '<home>', line <n>" without one), its folder created on disk first. True
// when a share was added.
bool EnsureShareExists(const HomeDirectoryShare& home,
                       std::vector<Core::Types::IO::MountPointInformation>& shares);

} // namespace Veltrane::Applications::Rosterfeed
