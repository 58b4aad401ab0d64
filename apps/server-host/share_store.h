#pragma once

#include "core/types/io/mount_point_information.h"
#include "pal/threading/annotated_mutex.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Veltrane::Applications::ServerHost {

// The share definitions: a "data" document with the
// "mountPointInformations" list of the control channel's messages. A file
// whose names or folders hold a NUL byte, which the store never writes,
// fails with "The share store <path> holds a NUL byte in share " and the
// share's name.
std::vector<Core::Types::IO::MountPointInformation> ReadShares(const std::string& path);
// Replaced atomically.
void WriteShares(const std::vector<Core::Types::IO::MountPointInformation>& shares, const std::string& path);

// Every share needs a name, unique without regard to case (the name is
// looked up that way), and an existing folder inside the storage folder,
// symbolic links resolved, whose path is text the server can list and send
// (Pal::IO::Path::FindNameFault: UTF-8 without a control byte, '"', '<',
// '>' or '|'). Fails naming the first share that breaks a rule. A share
// that `stored` holds as it is (the same name in any case, the same folder
// text) was checked when it was stored: its folder is not checked again,
// and one whose folder went since is kept, and traced.
void ValidateShares(const std::vector<Core::Types::IO::MountPointInformation>& shares, const std::string& storage,
                    const std::vector<Core::Types::IO::MountPointInformation>& stored = {});

// The server's shares, read from their file and written back on every
// change. Safe for concurrent calls.
class ShareStore {
public:
    // The shares as read from the file, where every change goes.
    ShareStore(std::string file, std::string storage, std::vector<Core::Types::IO::MountPointInformation> shares);

    std::vector<Core::Types::IO::MountPointInformation> GetAll() const;
    // Starts at 1 and grows with each replacement.
    std::int32_t GetVersion() const;
    // The folder of the share, its name matched without regard to case;
    // "Unknown share: " and the name otherwise. A folder that, its links
    // resolved, is no longer the storage folder or inside it (another
    // program swapped it for a link since it was checked) fails with "The
    // folder of share <name> leads outside the storage folder <storage>:
    // <folder> leads to <where>", so that nothing outside the storage
    // folder is read or changed through it.
    std::string GetFolder(const std::string& name) const;
    // Whether the folder, its links resolved, is the storage folder or lies
    // inside it.
    bool IsInsideStorage(const std::string& folder) const;
    // Traces at level 2, as GetFolder fails, each share whose folder leads
    // outside the storage folder; the shares stay as they are.
    void TraceSharesLeadingOutside() const;
    // Validates against the current definitions, writes and then takes the
    // new ones; returns the new version. A refused list changes nothing.
    std::int32_t Replace(const std::vector<Core::Types::IO::MountPointInformation>& shares);
    // "Share/relative/path" for a path inside a share's folder (the
    // innermost share when they nest), else the path as it is.
    std::string DescribePath(const std::string& absolutePath) const;

private:
    const std::string file_;
    const std::string storage_;
    mutable Pal::Threading::Mutex mutex_;
    std::vector<Core::Types::IO::MountPointInformation> shares_ GUARDED_BY(mutex_);
    std::int32_t version_ GUARDED_BY(mutex_) = 1;
};

} // namespace Veltrane::Applications::ServerHost
