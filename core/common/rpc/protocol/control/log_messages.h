#pragma once

#include "core/common/rpc/protocol/control/message_header.h"
#include "core/types/report/user_report_log_query.h"
#include "core/types/report/user_report_log_record.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml2.h>

// The administrators' messages that fetch the user report of a period
// (getUserReportLogInformation) and a copy of the server's log
// (getServerLogInformation). Four codecs per message.
namespace Veltrane::Core::Common::Rpc::Protocol::Control {

struct GetUserReportLogInformationRequest : MessageHeader {
    // A query of 1970-01-01T00:00:00 alone, for any user, until one is
    // assigned.
    GetUserReportLogInformationRequest();

    // Its fields travel as attributes of the message element.
    Types::Report::UserReportLogQuery query;
};

struct GetUserReportLogInformationResponse : MessageHeader {
    std::vector<Types::Report::UserReportLogRecord> userReportLogInformations;
    // How many rows the query matched.
    boost::optional<std::int32_t> totalNumberOfRecords;
};

struct GetServerLogInformationRequest : MessageHeader {};

struct GetServerLogInformationResponse : MessageHeader {
    // The whole log.
    std::string logPayload;
};

std::string WriteGetUserReportLogInformationRequest(const GetUserReportLogInformationRequest& request);
std::unique_ptr<GetUserReportLogInformationRequest> ReadGetUserReportLogInformationRequest(
    const tinyxml2::XMLElement* message);
std::string WriteGetUserReportLogInformationResponse(const GetUserReportLogInformationResponse& response);
std::unique_ptr<GetUserReportLogInformationResponse> ReadGetUserReportLogInformationResponse(
    const tinyxml2::XMLElement* message);

std::string WriteGetServerLogInformationRequest(const GetServerLogInformationRequest& request);
std::unique_ptr<GetServerLogInformationRequest> ReadGetServerLogInformationRequest(
    const tinyxml2::XMLElement* message);
std::string WriteGetServerLogInformationResponse(const GetServerLogInformationResponse& response);
std::unique_ptr<GetServerLogInformationResponse> ReadGetServerLogInformationResponse(
    const tinyxml2::XMLElement* message);

} // namespace Veltrane::Core::Common::Rpc::Protocol::Control
