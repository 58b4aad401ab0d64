/*
 * Converts the share messages between structures and XML text through the common message codec.
 * Lists of shares go through the mount point list functions, in one form for the shares a session
 * may use and in another for the administrators' definitions, which the get response and the set
 * request have in common. The one structure with derived data is GetMountPointsResponse: its
 * constructor computes the display names from the shares, and the reader goes through that
 * constructor so that received responses have them too.
 */
#include "core/common/rpc/protocol/control/share_messages.h"

#include "core/common/rpc/fields.h"
#include "core/common/rpc/mount_point_lists.h"
#include "core/common/rpc/protocol/control/message_codec.h"
#include "core/common/rpc/protocol/control/message_names.h"

#include <utility>

namespace Veltrane::Core::Common::Rpc::Protocol::Control {

using Detail::Envelope;
using Detail::ReadHeaderOnlyMessage;
using Detail::ReadMessage;
using Detail::WriteHeaderOnlyMessage;
using Detail::WriteMessage;
using Element = tinyxml2::XMLElement;

// Keeps mountPointNames parallel to mountPoints: with two shares, entry 0 is the display name of
// the first and entry 1 that of the second. An empty list gives no names. The names are copied
// once, so code that changes mountPoints later must update them itself.
GetMountPointsResponse::GetMountPointsResponse(const boost::optional<Pal::Guid>& messageID,
                                               const boost::optional<MajorMinorVersion>& softwareVersion,
                                               std::vector<Types::IO::MountPointData>&& mountPoints)
    : MessageHeader(messageID, softwareVersion)
    , mountPoints(std::move(mountPoints))
{
    // The parameter has the same name as the member and has already been moved from, so this-> is
    // required: without it the loop would walk the emptied parameter and leave mountPointNames
    // empty.
    mountPointNames.reserve(this->mountPoints.size());
    for (const auto& mountPoint : this->mountPoints)
        mountPointNames.push_back(mountPoint.GetDisplayName());
}

std::string WriteGetMountPointsRequest(const GetMountPointsRequest& request)
{
    return WriteMessage(Envelope::Request, MessageNames::GetMountPoints, request,
                        [&](Element* message) { WriteActualFileSystem(request.actualFileSystem, message); });
}

std::unique_ptr<GetMountPointsRequest> ReadGetMountPointsRequest(const Element* message)
{
    return ReadMessage<GetMountPointsRequest>(message, [](const Element* element, GetMountPointsRequest& request) {
        request.actualFileSystem = ReadActualFileSystem(element);
    });
}

std::string WriteGetMountPointsResponse(const GetMountPointsResponse& response)
{
    // Only mountPoints is sent, so a change made to mountPointNames alone never reaches the peer.
    return WriteMessage(Envelope::Response, MessageNames::GetMountPoints, response,
                        [&](Element* message) { WriteMountPoints(response.mountPoints, message); });
}

std::unique_ptr<GetMountPointsResponse> ReadGetMountPointsResponse(const Element* message)
{
    auto read = ReadMessage<GetMountPointsResponse>(message, [](const Element* element,
                                                                GetMountPointsResponse& response) {
        response.mountPoints = ReadMountPoints(element);
    });
    // ReadMessage default-constructs the structure, which leaves mountPointNames empty. Building a
    // second one from the parts runs the constructor that fills the names; the list is moved, not
    // copied, and the first structure is dropped on return. A header field added later would have
    // to be carried over here as well.
    return std::make_unique<GetMountPointsResponse>(read->messageID, read->softwareVersion,
                                                    std::move(read->mountPoints));
}

std::string WriteGetMountPointInformationRequest(const GetMountPointInformationRequest& request)
{
    return WriteHeaderOnlyMessage(Envelope::Request, MessageNames::GetMountPointInformation, request);
}

std::unique_ptr<GetMountPointInformationRequest> ReadGetMountPointInformationRequest(const Element* message)
{
    return ReadHeaderOnlyMessage<GetMountPointInformationRequest>(message);
}

std::string WriteGetMountPointInformationResponse(const GetMountPointInformationResponse& response)
{
    // Uses the same list writer as the set request, so definitions that were fetched can be edited
    // and sent back in the same form.
    return WriteMessage(Envelope::Response, MessageNames::GetMountPointInformation, response, [&](Element* message) {
        WriteMountPointInformations(response.mountPointInformations, message);
    });
}

std::unique_ptr<GetMountPointInformationResponse> ReadGetMountPointInformationResponse(const Element* message)
{
    return ReadMessage<GetMountPointInformationResponse>(
        message, [](const Element* element, GetMountPointInformationResponse& response) {
            response.mountPointInformations = ReadMountPointInformations(element);
        });
}

std::string WriteSetMountPointInformationRequest(const SetMountPointInformationRequest& request)
{
    // Sends the whole list, because the request replaces the definitions: a share left out is not
    // kept, and a caller that wants to change one share must include the others.
    return WriteMessage(Envelope::Request, MessageNames::SetMountPointInformation, request, [&](Element* message) {
        WriteMountPointInformations(request.mountPointInformations, message);
    });
}

std::unique_ptr<SetMountPointInformationRequest> ReadSetMountPointInformationRequest(const Element* message)
{
    return ReadMessage<SetMountPointInformationRequest>(
        message, [](const Element* element, SetMountPointInformationRequest& request) {
            request.mountPointInformations = ReadMountPointInformations(element);
        });
}

std::string WriteSetMountPointInformationResponse(const SetMountPointInformationResponse& response)
{
    return WriteMessage(Envelope::Response, MessageNames::SetMountPointInformation, response, [&](Element* message) {
        WriteDataVersion(response.dataVersion, message);
        WriteMountPointNames(response.mountPointNames, message);
    });
}

std::unique_ptr<SetMountPointInformationResponse> ReadSetMountPointInformationResponse(const Element* message)
{
    // Both values are read before the structure is handed out, so a caller never gets a new data
    // version without the share names that came with it.
    return ReadMessage<SetMountPointInformationResponse>(
        message, [](const Element* element, SetMountPointInformationResponse& response) {
            response.dataVersion = ReadDataVersion(element);
            response.mountPointNames = ReadMountPointNames(element);
        });
}

} // namespace Veltrane::Core::Common::Rpc::Protocol::Control
