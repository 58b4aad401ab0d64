#pragma once

#include "core/types/job/upload_download_common.h"

#include <boost/filesystem/path.hpp>

#include <vector>

namespace Veltrane::Core::Types::Job {

// An upload job: local sources into a folder of the destination share.
class UploadData : public UploadDownloadCommon {
public:
    UploadData(const Pal::Guid& veltraneID, const Pal::Guid& clientID, std::string name, std::string sourceLabel,
               std::string destinationLabel, std::string sourceMountPoint, std::string destinationMountPoint,
               std::uint32_t numberOfItems, std::shared_ptr<ITransfer> transfer,
               std::vector<boost::filesystem::path> sourcePaths, std::string destinationDirectory,
               const boost::optional<Network::BandwidthBitsPerSecond>& proposedBandwidthLimit, bool recursive);

    // False, doing nothing, while the job runs in the transfer's current
    // session; otherwise uploads on the calling thread and keeps the IDs.
    // A failure of the upload propagates and leaves the IDs as they were.
    bool Start() override;
    bool IsUpload() const override { return true; }

    const std::vector<boost::filesystem::path>& GetSourcePaths() const { return sourcePaths_; }
    // Relative to the destination share.
    const std::string& GetDestinationDirectory() const { return destinationDirectory_; }

private:
    std::vector<boost::filesystem::path> sourcePaths_;
    std::string destinationDirectory_;
};

} // namespace Veltrane::Core::Types::Job
