#pragma once

#include "core/common/rpc/protocol/control/message_header.h"
#include "core/common/rpc/transfer_fields.h"
#include "core/types/identifiers.h"
#include "core/types/io/channel_type.h"
#include "core/types/io/relative_file_information.h"
#include "core/types/io/resume_data.h"
#include "core/types/network/bandwidth_bits_per_second.h"
#include "pal/time/date_time_offset.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml2.h>

// The messages that start, steer and report transfers: setDynamicBandwidth,
// cancelTransfer, upload and the three steps of a download. Four codecs
// per message, as for every message.
namespace Veltrane::Core::Common::Rpc::Protocol::Control {

// Changes the limit of the transfer the server side runs.
struct SetDynamicBandwidthRequest : MessageHeader {
    // None: no limit.
    boost::optional<Types::Network::BandwidthBitsPerSecond> bandwidthLimit;
};
struct SetDynamicBandwidthResponse : MessageHeader {};

struct CancelTransferRequest : MessageHeader {
    Types::Identifiers::TransferID transferID;
};
struct CancelTransferResponse : MessageHeader {};

struct UploadRequest : MessageHeader {
    UploadRequest() = default;
    UploadRequest(const boost::optional<Pal::Guid>& messageID, const boost::optional<MajorMinorVersion>& softwareVersion,
                  std::string transferName, std::string sourceLabel, std::string destinationLabel,
                  std::string mountPoint, std::vector<Types::IO::RelativeFileInformation>&& fileInformations,
                  Types::IO::ChannelType channelType,
                  const boost::optional<Types::Network::BandwidthBitsPerSecond>& proposedBandwidthLimit,
                  bool isRecursive, std::int32_t socketBufferSize, bool isSimulated);

    // An empty name travels as none and arrives as "DornavellCopyTransfer".
    std::string transferName;
    std::string sourceLabel;
    std::string destinationLabel;
    // The share's display name.
    std::string mountPoint;
    // Each file and folder to send, relative to the share.
    std::vector<Types::IO::RelativeFileInformation> fileInformations;
    Types::IO::ChannelType channelType = Types::IO::ChannelType::Tcp;
    boost::optional<Types::Network::BandwidthBitsPerSecond> proposedBandwidthLimit;
    bool isRecursive = false;
    // Bytes, for the sockets of the transfer's data channel.
    std::int32_t socketBufferSize = DefaultSocketBufferSize;
    // No file data moves to or from disk.
    bool isSimulated = false;
};

struct UploadResponse : MessageHeader {
    Types::Identifiers::TransferID transferID;
    // One entry per file of which the server already holds a part file.
    std::vector<Types::IO::ResumeData> resumeDataList;
    boost::optional<Types::Network::BandwidthBitsPerSecond> negotiatedBandwidthLimit;
};

// Asks for the file list of a download.
struct DownloadPart1Request : MessageHeader {
    std::string mountPoint;
    // Relative to the share.
    std::vector<std::string> paths;
    bool isRecursive = false;
};

struct DownloadPart1Response : MessageHeader {
    std::vector<Types::IO::RelativeFileInformation> fileInformations;
};

// Starts the download whose list the first step returned.
struct DownloadPart2Request : MessageHeader {
    DownloadPart2Request() = default;
    DownloadPart2Request(const boost::optional<Pal::Guid>& messageID,
                         const boost::optional<MajorMinorVersion>& softwareVersion, std::string sourceLabel,
                         std::string destinationLabel, std::string transferName, std::string mountPoint,
                         const std::vector<Types::IO::ResumeData>& resumeDataList, Types::IO::ChannelType channelType,
                         const boost::optional<Types::Network::BandwidthBitsPerSecond>& proposedBandwidthLimit,
                         std::int32_t socketBufferSize, bool isSimulated);

    std::string transferName;
    std::string sourceLabel;
    std::string destinationLabel;
    std::string mountPoint;
    // One entry per file of which the client already holds a part file.
    std::vector<Types::IO::ResumeData> resumeDataList;
    Types::IO::ChannelType channelType = Types::IO::ChannelType::Tcp;
    boost::optional<Types::Network::BandwidthBitsPerSecond> proposedBandwidthLimit;
    std::int32_t socketBufferSize = DefaultSocketBufferSize;
    bool isSimulated = false;
};

struct DownloadPart2Response : MessageHeader {
    Types::Identifiers::TransferID transferID;
    boost::optional<Types::Network::BandwidthBitsPerSecond> negotiatedBandwidthLimit;
};

// The client's report of a finished download.
struct DownloadPart3Request : MessageHeader {
    Types::Identifiers::TransferID transferID;
    std::string transferName;
    // 3 completed, 4 aborted or cancelled.
    std::int32_t transferState = 0;
    std::int32_t numberOfFilesDownloaded = 0;
    std::int64_t bytesToOrFromDisk = 0;
    Pal::Time::DateTimeOffset startTime;
    std::int64_t duration = 0;
    // Empty after success.
    std::string faultString;
};
struct DownloadPart3Response : MessageHeader {};

std::string WriteSetDynamicBandwidthRequest(const SetDynamicBandwidthRequest& request);
std::unique_ptr<SetDynamicBandwidthRequest> ReadSetDynamicBandwidthRequest(const tinyxml2::XMLElement* message);
std::string WriteSetDynamicBandwidthResponse(const SetDynamicBandwidthResponse& response);
std::unique_ptr<SetDynamicBandwidthResponse> ReadSetDynamicBandwidthResponse(const tinyxml2::XMLElement* message);

std::string WriteCancelTransferRequest(const CancelTransferRequest& request);
std::unique_ptr<CancelTransferRequest> ReadCancelTransferRequest(const tinyxml2::XMLElement* message);
std::string WriteCancelTransferResponse(const CancelTransferResponse& response);
std::unique_ptr<CancelTransferResponse> ReadCancelTransferResponse(const tinyxml2::XMLElement* message);

std::string WriteUploadRequest(const UploadRequest& request);
std::unique_ptr<UploadRequest> ReadUploadRequest(const tinyxml2::XMLElement* message);
// Also writes udpAllocatedPort "5001", which no reader takes.
std::string WriteUploadResponse(const UploadResponse& response);
std::unique_ptr<UploadResponse> ReadUploadResponse(const tinyxml2::XMLElement* message);

std::string WriteDownloadPart1Request(const DownloadPart1Request& request);
std::unique_ptr<DownloadPart1Request> ReadDownloadPart1Request(const tinyxml2::XMLElement* message);
std::string WriteDownloadPart1Response(const DownloadPart1Response& response);
std::unique_ptr<DownloadPart1Response> ReadDownloadPart1Response(const tinyxml2::XMLElement* message);

std::string WriteDownloadPart2Request(const DownloadPart2Request& request);
std::unique_ptr<DownloadPart2Request> ReadDownloadPart2Request(const tinyxml2::XMLElement* message);
std::string WriteDownloadPart2Response(const DownloadPart2Response& response);
std::unique_ptr<DownloadPart2Response> ReadDownloadPart2Response(const tinyxml2::XMLElement* message);

// Also writes the transfer name as a plain attribute, which no reader takes.
std::string WriteDownloadPart3Request(const DownloadPart3Request& request);
std::unique_ptr<DownloadPart3Request> ReadDownloadPart3Request(const tinyxml2::XMLElement* message);
std::string WriteDownloadPart3Response(const DownloadPart3Response& response);
std::unique_ptr<DownloadPart3Response> ReadDownloadPart3Response(const tinyxml2::XMLElement* message);

} // namespace Veltrane::Core::Common::Rpc::Protocol::Control
