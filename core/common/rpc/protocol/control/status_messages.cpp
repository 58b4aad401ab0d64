/*
 * Turns status requests and responses into XML text and back. A writer gives the codec an
 * envelope, a message name and the message itself as header, plus a callback that adds the body
 * fields to the message element. A reader gives it an already parsed element, and its callback
 * fills the message object that the caller then owns. Messages whose struct adds no fields to the
 * header use the header-only functions and need no callback. Nothing is kept here between calls.
 */
#include "core/common/rpc/protocol/control/status_messages.h"

#include "core/common/rpc/fields.h"
#include "core/common/rpc/protocol/control/message_codec.h"
#include "core/common/rpc/protocol/control/message_names.h"
#include "core/common/rpc/status_lists.h"

namespace Veltrane::Core::Common::Rpc::Protocol::Control {

using Detail::Envelope;
using Detail::ReadHeaderOnlyMessage;
using Detail::ReadMessage;
using Detail::WriteHeaderOnlyMessage;
using Detail::WriteMessage;
using Element = tinyxml2::XMLElement;

// The callback borrows the request by reference, so it has to run before this function returns.
// The returned string has no tie to the request.
std::string WriteOverallStatusRequest(const OverallStatusRequest& request)
{
    return WriteMessage(Envelope::Request, MessageNames::OverallStatus, request,
                        [&](Element* message) { WritePendingJobsSnapshots(request.pendingJobsSnapshots, message); });
}

// Neither envelope nor name is passed on when reading, so the caller must already have picked this
// reader to match the element.
std::unique_ptr<OverallStatusRequest> ReadOverallStatusRequest(const Element* message)
{
    return ReadMessage<OverallStatusRequest>(message, [](const Element* element, OverallStatusRequest& request) {
        request.pendingJobsSnapshots = ReadPendingJobsSnapshots(element);
    });
}

std::string WriteOverallStatusResponse(const OverallStatusResponse& response)
{
    // The request uses the same message name; only the envelope tells the two apart.
    return WriteMessage(Envelope::Response, MessageNames::OverallStatus, response,
                        [&](Element* message) { WriteOverallStatus(response.overallStatus, message); });
}

std::unique_ptr<OverallStatusResponse> ReadOverallStatusResponse(const Element* message)
{
    return ReadMessage<OverallStatusResponse>(message, [](const Element* element, OverallStatusResponse& response) {
        // The field function gets the whole message element, so finding the status inside it is
        // its work, not this callback's.
        response.overallStatus = ReadOverallStatus(element);
    });
}

std::string WriteGetOverallStatusOfAllSessionsRequest(const GetOverallStatusOfAllSessionsRequest& request)
{
    // The struct has no body fields. If one were added, this call and its reader would have to
    // move to WriteMessage and ReadMessage, or the field would be dropped without an error.
    return WriteHeaderOnlyMessage(Envelope::Request, MessageNames::GetOverallStatusOfAllSessions, request);
}

std::unique_ptr<GetOverallStatusOfAllSessionsRequest> ReadGetOverallStatusOfAllSessionsRequest(
    const Element* message)
{
    return ReadHeaderOnlyMessage<GetOverallStatusOfAllSessionsRequest>(message);
}

std::string WriteGetOverallStatusOfAllSessionsResponse(const GetOverallStatusOfAllSessionsResponse& response)
{
    // The statuses of all sessions travel in one message: a vector of three is handed over in one
    // call, not sent as three messages.
    return WriteMessage(Envelope::Response, MessageNames::GetOverallStatusOfAllSessions, response,
                        [&](Element* message) { WriteOverallStatusOfAllSessions(response.overallStatuses, message); });
}

std::unique_ptr<GetOverallStatusOfAllSessionsResponse> ReadGetOverallStatusOfAllSessionsResponse(
    const Element* message)
{
    return ReadMessage<GetOverallStatusOfAllSessionsResponse>(
        message, [](const Element* element, GetOverallStatusOfAllSessionsResponse& response) {
            response.overallStatuses = ReadOverallStatusOfAllSessions(element);
        });
}

std::string WriteSetClientUploadTransferOverallStatusRequest(
    const SetClientUploadTransferOverallStatusRequest& request)
{
    // Status and queued jobs go the same way here, whereas in the overallStatus exchange the jobs
    // go out in the request and the status comes back in the response.
    return WriteMessage(Envelope::Request, MessageNames::SetClientUploadTransferOverallStatus, request,
                        [&](Element* message) {
                            WriteOverallStatus(request.overallStatus, message);
                            WritePendingJobsSnapshots(request.pendingJobsSnapshots, message);
                        });
}

std::unique_ptr<SetClientUploadTransferOverallStatusRequest> ReadSetClientUploadTransferOverallStatusRequest(
    const Element* message)
{
    return ReadMessage<SetClientUploadTransferOverallStatusRequest>(
        message, [](const Element* element, SetClientUploadTransferOverallStatusRequest& request) {
            // Both calls start from the same const element, so neither depends on what the other
            // has read.
            request.overallStatus = ReadOverallStatus(element);
            request.pendingJobsSnapshots = ReadPendingJobsSnapshots(element);
        });
}

std::string WriteSetClientUploadTransferOverallStatusResponse(
    const SetClientUploadTransferOverallStatusResponse& response)
{
    // The answer brings back no status; it only acknowledges the report through its header.
    return WriteHeaderOnlyMessage(Envelope::Response, MessageNames::SetClientUploadTransferOverallStatus, response);
}

std::unique_ptr<SetClientUploadTransferOverallStatusResponse> ReadSetClientUploadTransferOverallStatusResponse(
    const Element* message)
{
    return ReadHeaderOnlyMessage<SetClientUploadTransferOverallStatusResponse>(message);
}

std::string WriteGetMountPointStatusRequest(const GetMountPointStatusRequest& request)
{
    return WriteHeaderOnlyMessage(Envelope::Request, MessageNames::GetMountPointStatus, request);
}

std::unique_ptr<GetMountPointStatusRequest> ReadGetMountPointStatusRequest(const Element* message)
{
    return ReadHeaderOnlyMessage<GetMountPointStatusRequest>(message);
}

std::string WriteGetMountPointStatusResponse(const GetMountPointStatusResponse& response)
{
    // The disk list and its version number go into one message, so a reader gets them as a pair.
    return WriteMessage(Envelope::Response, MessageNames::GetMountPointStatus, response, [&](Element* message) {
        WriteDiskStatusList(response.diskStatusList, message);
        // The version is optional and is passed on unchecked, so the field function has to deal
        // with none.
        WriteMountPointsVersion(response.mountPointsVersion, message);
    });
}

std::unique_ptr<GetMountPointStatusResponse> ReadGetMountPointStatusResponse(const Element* message)
{
    return ReadMessage<GetMountPointStatusResponse>(
        message, [](const Element* element, GetMountPointStatusResponse& response) {
            response.diskStatusList = ReadDiskStatusList(element);
            // The result may be none, which callers must tell apart from a version of 0.
            response.mountPointsVersion = ReadMountPointsVersion(element);
        });
}

} // namespace Veltrane::Core::Common::Rpc::Protocol::Control
