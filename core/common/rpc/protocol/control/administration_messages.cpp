/*
 * Converts the four administration messages between their structs and XML. Writers hand the
 * envelope kind, the message name and the struct to the shared codec, with a lambda that adds the
 * fields beyond the header; readers pass a lambda that fills a struct from the element. Structs
 * without fields of their own go through the header-only variants. Request and response of one
 * message use the same name and differ by envelope, so a writer and its reader have to change
 * together.
 */
#include "core/common/rpc/protocol/control/administration_messages.h"

#include "core/common/rpc/account_lists.h"
#include "core/common/rpc/configuration_lists.h"
#include "core/common/rpc/fields.h"
#include "core/common/rpc/mount_point_lists.h"
#include "core/common/rpc/protocol/control/message_codec.h"
#include "core/common/rpc/protocol/control/message_names.h"

namespace Veltrane::Core::Common::Rpc::Protocol::Control {

using Detail::Envelope;
using Detail::ReadHeaderOnlyMessage;
using Detail::ReadMessage;
using Detail::WriteHeaderOnlyMessage;
using Detail::WriteMessage;
using Element = tinyxml2::XMLElement;

std::string WriteGetAdvancedInformationRequest(const GetAdvancedInformationRequest& request)
{
    return WriteHeaderOnlyMessage(Envelope::Request, MessageNames::GetAdvancedInformation, request);
}

// The template argument decides which struct comes back and no message name is passed, so the
// caller must have picked the reader that fits the element.
std::unique_ptr<GetAdvancedInformationRequest> ReadGetAdvancedInformationRequest(const Element* message)
{
    return ReadHeaderOnlyMessage<GetAdvancedInformationRequest>(message);
}

std::string WriteGetAdvancedInformationResponse(const GetAdvancedInformationResponse& response)
{
    // The lambda captures the response by reference, so the move-only record is written without a
    // copy.
    return WriteMessage(Envelope::Response, MessageNames::GetAdvancedInformation, response,
                        [&](Element* message) { WriteAdvancedInformation(response.advancedInformation, message); });
}

std::unique_ptr<GetAdvancedInformationResponse> ReadGetAdvancedInformationResponse(const Element* message)
{
    return ReadMessage<GetAdvancedInformationResponse>(
        message, [](const Element* element, GetAdvancedInformationResponse& response) {
            // The record is move-only, so this works because the reader's result is a temporary
            // that can be moved in; a const local in between would not compile.
            response.advancedInformation = ReadAdvancedInformation(element);
        });
}

std::string WriteSetAdvancedInformationRequest(const SetAdvancedInformationRequest& request)
{
    return WriteMessage(Envelope::Request, MessageNames::SetAdvancedInformation, request, [&](Element* message) {
        // Sends the connection configuration, while the get response carries an
        // AdvancedInformationRecord; the two have different codecs and are not interchangeable.
        WriteConnectionConfiguration(request.connectionConfiguration, message);
    });
}

std::unique_ptr<SetAdvancedInformationRequest> ReadSetAdvancedInformationRequest(const Element* message)
{
    return ReadMessage<SetAdvancedInformationRequest>(
        message, [](const Element* element, SetAdvancedInformationRequest& request) {
            request.connectionConfiguration = ReadConnectionConfiguration(element);
        });
}

std::string WriteSetAdvancedInformationResponse(const SetAdvancedInformationResponse& response)
{
    return WriteHeaderOnlyMessage(Envelope::Response, MessageNames::SetAdvancedInformation, response);
}

std::unique_ptr<SetAdvancedInformationResponse> ReadSetAdvancedInformationResponse(const Element* message)
{
    return ReadHeaderOnlyMessage<SetAdvancedInformationResponse>(message);
}

std::string WriteGetUserAccountDataRequest(const GetUserAccountDataRequest& request)
{
    return WriteHeaderOnlyMessage(Envelope::Request, MessageNames::GetUserAccountData, request);
}

std::unique_ptr<GetUserAccountDataRequest> ReadGetUserAccountDataRequest(const Element* message)
{
    return ReadHeaderOnlyMessage<GetUserAccountDataRequest>(message);
}

std::string WriteGetUserAccountDataResponse(const GetUserAccountDataResponse& response)
{
    // The same list codec serves setUserAccountData, so a change to the account format reaches
    // both messages.
    return WriteMessage(Envelope::Response, MessageNames::GetUserAccountData, response,
                        [&](Element* message) { WriteUserAccountDatas(response.userAccountDatas, message); });
}

std::unique_ptr<GetUserAccountDataResponse> ReadGetUserAccountDataResponse(const Element* message)
{
    return ReadMessage<GetUserAccountDataResponse>(
        message, [](const Element* element, GetUserAccountDataResponse& response) {
            response.userAccountDatas = ReadUserAccountDatas(element);
        });
}

// The list is the only child; replaceAll is an attribute.
std::string WriteSetUserAccountDataRequest(const SetUserAccountDataRequest& request)
{
    return WriteMessage(Envelope::Request, MessageNames::SetUserAccountData, request, [&](Element* message) {
        WriteUserAccountDatas(request.userAccountDatas, message);
        // Takes the optional itself, not a plain bool, so that "not said" can be told from false.
        WriteReplaceAll(request.replaceAll, message);
    });
}

std::unique_ptr<SetUserAccountDataRequest> ReadSetUserAccountDataRequest(const Element* message)
{
    return ReadMessage<SetUserAccountDataRequest>(
        message, [](const Element* element, SetUserAccountDataRequest& request) {
            request.userAccountDatas = ReadUserAccountDatas(element);
            // No default is put in here: an empty optional stays distinct from false, and the code
            // that handles the request has to choose what it means.
            request.replaceAll = ReadReplaceAll(element);
        });
}

std::string WriteSetUserAccountDataResponse(const SetUserAccountDataResponse& response)
{
    return WriteMessage(Envelope::Response, MessageNames::SetUserAccountData, response, [&](Element* message) {
        WriteDataVersion(response.dataVersion, message);
        // Sends the names-only form, so the answer leaves out the root and full paths of the
        // shares.
        WriteMountPointNames(response.mountPointNames, message);
    });
}

std::unique_ptr<SetUserAccountDataResponse> ReadSetUserAccountDataResponse(const Element* message)
{
    return ReadMessage<SetUserAccountDataResponse>(
        message, [](const Element* element, SetUserAccountDataResponse& response) {
            response.dataVersion = ReadDataVersion(element);
            // Reading requires the "mountPoints" container, so an answer for a session without
            // shares still needs an empty one.
            response.mountPointNames = ReadMountPointNames(element);
        });
}

} // namespace Veltrane::Core::Common::Rpc::Protocol::Control
