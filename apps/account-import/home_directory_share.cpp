#include "apps/account-import/home_directory_share.h"

#include "core/types/io/storable_name.h"
#include "pal/diagnostics/exception.h"
#include "pal/io/file_operations.h"
#include "pal/io/file_system.h"
#include "pal/io/path.h"
#include "pal/text/string_utils.h"

#include <boost/filesystem/operations.hpp>

#include <iomanip>
#include <utility>

namespace Veltrane::Applications::Rosterfeed {

namespace {

using Core::Types::IO::MountPointInformation;

void TrimLeading(std::string& text, char character)
{
    text.erase(0, text.find_first_not_of(character));
}

bool HasParentComponent(const std::string& path)
{
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('/', start);
        if (path.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

const MountPointInformation* FindShare(const std::vector<MountPointInformation>& shares, const std::string& name)
{
    for (const auto& share : shares)
        if (Pal::StringUtils::EqualsIgnoreCase(share.GetDisplayName(), name))
            return &share;
    return nullptr;
}

boost::filesystem::path NormalFolder(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return boost::filesystem::path(folder).lexically_normal();
}

// The same folder: equal once normalised, or one folder on disk.
bool SameFolder(const std::string& left, const std::string& right)
{
    const boost::filesystem::path a = NormalFolder(left);
    const boost::filesystem::path b = NormalFolder(right);
    boost::system::error_code error;
    return a == b || (boost::filesystem::equivalent(a, b, error) && !error);
}

} // namespace

HomeDirectoryShare::HomeDirectoryShare(std::string userName, const std::string& homeDirectory,
                                       std::uint32_t lineNumber)
    : userName_(std::move(userName))
    , homeDirectory_(Pal::IO::Path::Normalize(homeDirectory))
    , lineNumber_(lineNumber)
{
    const std::string normalized = homeDirectory_.string();
    Pal::IO::Path::SplitAbsolutePath(normalized, &mountPoint_, &relativePath_);
    Pal::StringUtils::Trim(relativePath_);
    TrimLeading(mountPoint_, '/');
    TrimLeading(relativePath_, '/');
    while (!relativePath_.empty() && relativePath_.back() == '/')
        relativePath_.pop_back();
    // A home must lie inside its parent share: checked on the parts as
    // trimmed, since trimming can turn " .." into "..".
    if (HasParentComponent(mountPoint_) || HasParentComponent(relativePath_)) {
        auto message = Pal::MessageStream();
        message << "Line " << lineNumber_ << " contains a home directory with a '..' component: "
                << std::quoted(normalized, '"', '&');
        Pal::ThrowRuntimeException(message);
    }
    // Its folder is listed in its parent share: a name that the server
    // could not list or send again is refused as the server refuses it.
    try {
        Core::Types::IO::CheckStorableName(relativePath_);
    } catch (const Core::Types::IO::UnstorableNameException& failure) {
        auto message = Pal::MessageStream();
        message << "Line " << lineNumber_ << " contains an invalid home directory: " << failure.what();
        Pal::ThrowRuntimeException(message);
    }
    if (mountPoint_.empty()) {
        auto message = Pal::MessageStream();
        message << "Error line: " << lineNumber_ << ".  Could not determine (existing) mount point.";
        Pal::ThrowRuntimeException(message);
    }
    shareName_ = ComposeShareName(mountPoint_, relativePath_, userName_);
}

std::string ComposeShareName(const std::string& mountPoint, const std::string& relativePath,
                             const std::string& userName)
{
    return relativePath.empty() ? mountPoint : mountPoint + "_" + userName;
}

bool EnsureShareExists(const HomeDirectoryShare& home, std::vector<MountPointInformation>& shares)
{
    const MountPointInformation* parent = FindShare(shares, home.GetMountPoint());
    if (parent == nullptr) {
        auto message = Pal::MessageStream();
        message << "Cannot locate parent share for: '" << home.GetHomeDirectory().string() << "', line "
                << home.GetLineNumber();
        Pal::ThrowRuntimeException(message);
    }
    const std::string folder = Pal::IO::Path::Combine(parent->GetPhysicalRootPath(), home.GetRelativePath());
    if (const MountPointInformation* existing = FindShare(shares, home.GetShareName())) {
        if (SameFolder(existing->GetPhysicalRootPath(), folder)) {
            // A home folder deleted on disk is made again, as a new share's
            // is; but not in place of a parent share's folder that is gone
            // (a volume not mounted, say), nor a parent share's own.
            if (!home.GetRelativePath().empty() && !Pal::IO::FileSystem::IsDirectory(folder) &&
                Pal::IO::FileSystem::IsDirectory(parent->GetPhysicalRootPath()))
                Pal::IO::FileSystem::MakeDirectory(folder);
            return false;
        }
        auto message = Pal::MessageStream();
        message << "Line " << home.GetLineNumber() << ": the share "
                << std::quoted(existing->GetDisplayName(), '"', '&') << " already exists with the folder " << std::quoted(existing->GetPhysicalRootPath(), '"', '&')
                << ", not the home directory's folder " << std::quoted(folder, '"', '&');
        Pal::ThrowRuntimeException(message);
    }
    Pal::IO::FileSystem::MakeDirectory(folder);
    // The new share is pushed after the parent's fields are copied: the
    // push may move the list and with it the parent.
    MountPointInformation added(home.GetShareName(), folder, parent->IsBuffered(), parent->GetType());
    shares.push_back(std::move(added));
    return true;
}

} // namespace Veltrane::Applications::Rosterfeed
