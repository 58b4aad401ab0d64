/*
 * Converts the two log queries, for user report logs and for the server log, between their structs
 * and XML. The user report request wraps a query object, which is read through getters when
 * written and built anew when read; its first-record position and maximum count let a client fetch
 * the log in pages. The server log request has no fields beyond the header, and its answer holds
 * one payload.
 */
#include "core/common/rpc/protocol/control/log_messages.h"

#include "core/common/rpc/fields.h"
#include "core/common/rpc/protocol/control/message_codec.h"
#include "core/common/rpc/protocol/control/message_names.h"
#include "core/common/rpc/report_lists.h"

#include <utility>

namespace Veltrane::Core::Common::Rpc::Protocol::Control {

using Detail::Envelope;
using Detail::ReadHeaderOnlyMessage;
using Detail::ReadMessage;
using Detail::WriteHeaderOnlyMessage;
using Detail::WriteMessage;
using Element = tinyxml2::XMLElement;

// The query is constructed from two dates, so default ones stand in until the real query is
// assigned. When a request is read, the lambda in ReadGetUserReportLogInformationRequest replaces
// the whole query.
GetUserReportLogInformationRequest::GetUserReportLogInformationRequest()
    : query(Pal::Time::LocalDateTime(), Pal::Time::LocalDateTime())
{
}

std::string WriteGetUserReportLogInformationRequest(const GetUserReportLogInformationRequest& request)
{
    return WriteMessage(Envelope::Request, MessageNames::GetUserReportLogInformation, request, [&](Element* message) {
        const auto& query = request.query;
        WriteStartDate(query.GetStartDate(), message);
        WriteEndDate(query.GetEndDate(), message);
        WriteUsername(query.GetUsername(), message);
        WritePositionOfFirstRecord(query.GetPositionOfFirstRecord(), message);
        WriteMaximumNumberOfRecords(query.GetMaximumNumberOfRecords(), message);
    });
}

std::unique_ptr<GetUserReportLogInformationRequest> ReadGetUserReportLogInformationRequest(const Element* message)
{
    return ReadMessage<GetUserReportLogInformationRequest>(
        message, [](const Element* element, GetUserReportLogInformationRequest& request) {
            // The fields are read into locals one after another because C++ does not fix the order
            // in which function arguments are evaluated; with nested calls, the field reported
            // first on bad input could vary.
            const auto startDate = ReadStartDate(element);
            const auto endDate = ReadEndDate(element);
            // Not const, unlike its neighbours, so that it can be moved into the query below.
            auto username = ReadOptionalUsername(element);
            const auto positionOfFirstRecord = ReadPositionOfFirstRecord(element);
            const auto maximumNumberOfRecords = ReadMaximumNumberOfRecords(element);
            // The two dates have the same type, so swapping them would compile; keep the order
            // start, end, username, position, maximum.
            request.query = Types::Report::UserReportLogQuery(startDate, endDate, std::move(username),
                                                              positionOfFirstRecord, maximumNumberOfRecords);
        });
}

std::string WriteGetUserReportLogInformationResponse(const GetUserReportLogInformationResponse& response)
{
    return WriteMessage(Envelope::Response, MessageNames::GetUserReportLogInformation, response,
                        [&](Element* message) {
                            WriteUserReportLogInformations(response.userReportLogInformations, message);
                            // Sent on its own rather than taken from the size of the list, so it
                            // can exceed the number of records in one page.
                            WriteTotalNumberOfRecords(response.totalNumberOfRecords, message);
                        });
}

std::unique_ptr<GetUserReportLogInformationResponse> ReadGetUserReportLogInformationResponse(const Element* message)
{
    return ReadMessage<GetUserReportLogInformationResponse>(
        message, [](const Element* element, GetUserReportLogInformationResponse& response) {
            response.userReportLogInformations = ReadUserReportLogInformations(element);
            response.totalNumberOfRecords = ReadTotalNumberOfRecords(element);
        });
}

std::string WriteGetServerLogInformationRequest(const GetServerLogInformationRequest& request)
{
    return WriteHeaderOnlyMessage(Envelope::Request, MessageNames::GetServerLogInformation, request);
}

std::unique_ptr<GetServerLogInformationRequest> ReadGetServerLogInformationRequest(const Element* message)
{
    return ReadHeaderOnlyMessage<GetServerLogInformationRequest>(message);
}

std::string WriteGetServerLogInformationResponse(const GetServerLogInformationResponse& response)
{
    // The field is called logPayload but goes through the server log list codec; the reader below
    // stores it under the same name.
    return WriteMessage(Envelope::Response, MessageNames::GetServerLogInformation, response,
                        [&](Element* message) { WriteServerLogInformations(response.logPayload, message); });
}

std::unique_ptr<GetServerLogInformationResponse> ReadGetServerLogInformationResponse(const Element* message)
{
    return ReadMessage<GetServerLogInformationResponse>(
        message, [](const Element* element, GetServerLogInformationResponse& response) {
            response.logPayload = ReadServerLogInformations(element);
        });
}

} // namespace Veltrane::Core::Common::Rpc::Protocol::Control
