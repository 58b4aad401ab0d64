#include "apps/server-host/share_store.h"

#include "core/common/rpc/mount_point_lists.h"
#include "pal/diagnostics/exception.h"
#include "pal/io/file_operations.h"
#include "pal/io/file_system.h"
#include "pal/io/path.h"
#include "pal/text/peer_text.h"
#include "pal/text/string_utils.h"
#include "pal/xml/xml.h"

#include <utility>

namespace Veltrane::Applications::ServerHost {

namespace IO = Core::Types::IO;

std::vector<IO::MountPointInformation> ReadShares(const std::string& path)
{
    tinyxml2::XMLDocument document;
    Pal::Xml::LoadFile(path, document);
    std::vector<IO::MountPointInformation> shares =
        Core::Common::Rpc::ReadMountPointInformations(Pal::Xml::GetRequiredChildElement(&document, "data"));
    // The store writes a name or folder up to a NUL byte: one that reads
    // with a NUL (URL-decoded) was not written here, would not read back the
    // same once rewritten, and names a folder no system call sees.
    for (const IO::MountPointInformation& share : shares) {
        if (share.GetDisplayName().find('\0') != std::string::npos ||
            share.GetPhysicalRootPath().find('\0') != std::string::npos)
            Pal::ThrowRuntimeException("The share store " + path + " holds a NUL byte in share " +
                                       Pal::PeerText::ForTrace(share.GetDisplayName()));
    }
    return shares;
}

void WriteShares(const std::vector<IO::MountPointInformation>& shares, const std::string& path)
{
    tinyxml2::XMLDocument document;
    {
        Pal::Xml::XmlNewElement data(&document, "data");
        Pal::Xml::SetStringAttribute("version", "1.0", data.Element());
        Core::Common::Rpc::WriteMountPointInformations(shares, data.Element());
    }
    Pal::Xml::SaveFileOptions options;
    options.ReplaceAtomically = true;
    Pal::Xml::SaveFile(document, path, options);
}

void ValidateShares(const std::vector<IO::MountPointInformation>& shares, const std::string& storage)
{
    for (std::size_t index = 0; index < shares.size(); ++index) {
        const IO::MountPointInformation& share = shares[index];
        if (share.GetDisplayName().empty())
            Pal::ThrowRuntimeException("A share has no name: " + share.GetPhysicalRootPath());
        for (std::size_t other = 0; other < index; ++other) {
            if (Pal::StringUtils::EqualsIgnoreCase(shares[other].GetDisplayName(), share.GetDisplayName()))
                Pal::ThrowRuntimeException("Share name given twice: " + share.GetDisplayName());
        }
        if (!Pal::IO::FileSystem::IsDirectory(share.GetPhysicalRootPath()) ||
            !Pal::IO::FileSystem::IsInsideDirectory(storage, share.GetPhysicalRootPath()))
            Pal::ThrowRuntimeException("The folder of share " + share.GetDisplayName() + " is no folder inside " +
                                       storage + ": " + share.GetPhysicalRootPath());
    }
}

ShareStore::ShareStore(std::string file, std::string storage, std::vector<IO::MountPointInformation> shares)
    : file_(std::move(file)), storage_(std::move(storage)), shares_(std::move(shares))
{
}

std::vector<IO::MountPointInformation> ShareStore::GetAll() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return shares_;
}

std::int32_t ShareStore::GetVersion() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return version_;
}

std::string ShareStore::GetFolder(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const IO::MountPointInformation& share : shares_) {
        if (Pal::StringUtils::EqualsIgnoreCase(share.GetDisplayName(), name))
            return share.GetPhysicalRootPath();
    }
    Pal::ThrowRuntimeException("Unknown share: " + Pal::PeerText::Cut(name));
}

std::int32_t ShareStore::Replace(const std::vector<IO::MountPointInformation>& shares)
{
    ValidateShares(shares, storage_);
    std::lock_guard<std::mutex> lock(mutex_);
    WriteShares(shares, file_);
    shares_ = shares;
    return ++version_;
}

std::string ShareStore::DescribePath(const std::string& absolutePath) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const IO::MountPointInformation* best = nullptr;
    std::size_t bestLength = 0;
    for (const IO::MountPointInformation& share : shares_) {
        std::string root = share.GetPhysicalRootPath();
        if (!Pal::StringUtils::EndsWith(root, '/'))
            root += '/';
        if (root.size() > bestLength && Pal::StringUtils::StartsWith(absolutePath + '/', root)) {
            best = &share;
            bestLength = root.size();
        }
    }
    if (best == nullptr)
        return absolutePath;
    const std::string rest = bestLength <= absolutePath.size() ? absolutePath.substr(bestLength) : std::string();
    return Pal::IO::Path::Combine(best->GetDisplayName(), rest);
}

} // namespace Veltrane::Applications::ServerHost
