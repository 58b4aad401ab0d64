#pragma once

#include "core/common/rpc/protocol/control/message_header.h"
#include "core/types/io/mount_point_data.h"
#include "core/types/io/mount_point_information.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml2.h>

// The messages about shares: getMountPoints (the shares a session may use),
// getMountPointInformation and setMountPointInformation (the share
// definitions, for administrators). Four codecs per message.
namespace Veltrane::Core::Common::Rpc::Protocol::Control {

struct GetMountPointsRequest : MessageHeader {
    // The server's own disk instead of its configured shares.
    bool actualFileSystem = false;
};

struct GetMountPointsResponse : MessageHeader {
    GetMountPointsResponse() = default;
    // Takes the list over; mountPointNames gets the display names in order.
    GetMountPointsResponse(const boost::optional<Pal::Guid>& messageID,
                           const boost::optional<MajorMinorVersion>& softwareVersion,
                           std::vector<Types::IO::MountPointData>&& mountPoints);

    // The display names of mountPoints; only mountPoints travels.
    std::vector<std::string> mountPointNames;
    std::vector<Types::IO::MountPointData> mountPoints;
};

struct GetMountPointInformationRequest : MessageHeader {};

struct GetMountPointInformationResponse : MessageHeader {
    std::vector<Types::IO::MountPointInformation> mountPointInformations;
};

// Replaces the share definitions.
struct SetMountPointInformationRequest : MessageHeader {
    std::vector<Types::IO::MountPointInformation> mountPointInformations;
};

struct SetMountPointInformationResponse : MessageHeader {
    std::int32_t dataVersion = 0;
    // The shares the session may use now.
    std::vector<std::string> mountPointNames;
};

std::string WriteGetMountPointsRequest(const GetMountPointsRequest& request);
std::unique_ptr<GetMountPointsRequest> ReadGetMountPointsRequest(const tinyxml2::XMLElement* message);
std::string WriteGetMountPointsResponse(const GetMountPointsResponse& response);
std::unique_ptr<GetMountPointsResponse> ReadGetMountPointsResponse(const tinyxml2::XMLElement* message);

std::string WriteGetMountPointInformationRequest(const GetMountPointInformationRequest& request);
std::unique_ptr<GetMountPointInformationRequest> ReadGetMountPointInformationRequest(
    const tinyxml2::XMLElement* message);
std::string WriteGetMountPointInformationResponse(const GetMountPointInformationResponse& response);
std::unique_ptr<GetMountPointInformationResponse> ReadGetMountPointInformationResponse(
    const tinyxml2::XMLElement* message);

std::string WriteSetMountPointInformationRequest(const SetMountPointInformationRequest& request);
std::unique_ptr<SetMountPointInformationRequest> ReadSetMountPointInformationRequest(
    const tinyxml2::XMLElement* message);
std::string WriteSetMountPointInformationResponse(const SetMountPointInformationResponse& response);
std::unique_ptr<SetMountPointInformationResponse> ReadSetMountPointInformationResponse(
    const tinyxml2::XMLElement* message);

} // namespace Veltrane::Core::Common::Rpc::Protocol::Control
