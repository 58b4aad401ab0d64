/*
 * Declares the status messages as plain structs on top of a common header, with a writer and a
 * reader for each. A sender fills a struct and gets the XML text from the writer; the receiver
 * parses that text and passes the message element to the matching reader, which returns an object
 * the caller owns. The element is only borrowed and belongs to its tinyxml2 document, which must
 * outlive the call.
 */
#pragma once

#include "core/common/channel/disk_status.h"
#include "core/common/channel/overall_status.h"
#include "core/common/rpc/protocol/control/message_header.h"
#include "core/types/job/pending_job_snapshot.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml2.h>

// The status messages: overallStatus, getOverallStatusOfAllSessions and
// setClientUploadTransferOverallStatus (protocol version 2 both ways), and
// getMountPointStatus. Their status elements are read in the form of the
// protocolVersion attribute the peer wrote (1 when it wrote none): a
// version-1 peer sends no connection time, user name or end points.
namespace Veltrane::Core::Common::Rpc::Protocol::Control {

struct OverallStatusRequest : MessageHeader {
    // Passing the version to the header here means that each new request carries it without the
    // sender having to set it. Without this constructor the header's own default would apply.
    OverallStatusRequest() : MessageHeader(StatusProtocolVersion) {}

    // The client's first queued jobs.
    std::vector<Types::Job::PendingJobSnapshot> pendingJobsSnapshots;
};

// Answers with a single status, unlike the all-sessions response, which holds a vector.
struct OverallStatusResponse : MessageHeader {
    OverallStatusResponse() : MessageHeader(StatusProtocolVersion) {}

    Channel::OverallStatus overallStatus;
};

// Has no body, but still needs its constructor to set the status protocol version.
struct GetOverallStatusOfAllSessionsRequest : MessageHeader {
    GetOverallStatusOfAllSessionsRequest() : MessageHeader(StatusProtocolVersion) {}
};

struct GetOverallStatusOfAllSessionsResponse : MessageHeader {
    GetOverallStatusOfAllSessionsResponse() : MessageHeader(StatusProtocolVersion) {}

    // Empty in a new object; the reader replaces the whole vector instead of appending to it.
    std::vector<Channel::OverallStatus> overallStatuses;
};

// A downloading client's own status, which the server has no other way to
// know.
struct SetClientUploadTransferOverallStatusRequest : MessageHeader {
    SetClientUploadTransferOverallStatusRequest() : MessageHeader(StatusProtocolVersion) {}

    Channel::OverallStatus overallStatus;
    // Kept beside the status because this report is sent as one message with both parts.
    std::vector<Types::Job::PendingJobSnapshot> pendingJobsSnapshots;
};

// Carries only the header, but states the same version as its request.
struct SetClientUploadTransferOverallStatusResponse : MessageHeader {
    SetClientUploadTransferOverallStatusResponse() : MessageHeader(StatusProtocolVersion) {}
};

// Declares no constructor, so it takes the header's default version and not StatusProtocolVersion.
// The response does the same.
struct GetMountPointStatusRequest : MessageHeader {};

struct GetMountPointStatusResponse : MessageHeader {
    std::vector<Channel::DiskStatus> diskStatusList;
    // None means that no version is given, which is not the same as version 0. Test for a value
    // before comparing.
    boost::optional<std::int32_t> mountPointsVersion;
};

// A field added to a struct takes effect on the wire only when both its writer and its reader
// handle it; nothing at compile time ties the two together.
std::string WriteOverallStatusRequest(const OverallStatusRequest& request);
std::unique_ptr<OverallStatusRequest> ReadOverallStatusRequest(const tinyxml2::XMLElement* message);
std::string WriteOverallStatusResponse(const OverallStatusResponse& response);
std::unique_ptr<OverallStatusResponse> ReadOverallStatusResponse(const tinyxml2::XMLElement* message);

std::string WriteGetOverallStatusOfAllSessionsRequest(const GetOverallStatusOfAllSessionsRequest& request);
std::unique_ptr<GetOverallStatusOfAllSessionsRequest> ReadGetOverallStatusOfAllSessionsRequest(
    const tinyxml2::XMLElement* message);
std::string WriteGetOverallStatusOfAllSessionsResponse(const GetOverallStatusOfAllSessionsResponse& response);
std::unique_ptr<GetOverallStatusOfAllSessionsResponse> ReadGetOverallStatusOfAllSessionsResponse(
    const tinyxml2::XMLElement* message);

std::string WriteSetClientUploadTransferOverallStatusRequest(
    const SetClientUploadTransferOverallStatusRequest& request);
std::unique_ptr<SetClientUploadTransferOverallStatusRequest> ReadSetClientUploadTransferOverallStatusRequest(
    const tinyxml2::XMLElement* message);
std::string WriteSetClientUploadTransferOverallStatusResponse(
    const SetClientUploadTransferOverallStatusResponse& response);
std::unique_ptr<SetClientUploadTransferOverallStatusResponse> ReadSetClientUploadTransferOverallStatusResponse(
    const tinyxml2::XMLElement* message);

// The pair works like the ones above, although these messages do not set the status version.
std::string WriteGetMountPointStatusRequest(const GetMountPointStatusRequest& request);
std::unique_ptr<GetMountPointStatusRequest> ReadGetMountPointStatusRequest(const tinyxml2::XMLElement* message);
std::string WriteGetMountPointStatusResponse(const GetMountPointStatusResponse& response);
std::unique_ptr<GetMountPointStatusResponse> ReadGetMountPointStatusResponse(const tinyxml2::XMLElement* message);

} // namespace Veltrane::Core::Common::Rpc::Protocol::Control
