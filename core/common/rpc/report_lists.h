#pragma once

#include "core/types/report/user_report_log_record.h"

#include <string>
#include <vector>

#include <tinyxml2.h>

// The user report rows and the server's log, as child elements of a
// message element.
namespace Veltrane::Core::Common::Rpc {

// "userReportLogInformations" with one "userReportLogInformation" per row
// and its paths in "Items"/"Item". Optional fields are left out when unset
// or empty; the message travels URL-encoded. Reading requires the container
// ("userReportLogInformations tag is missing in response received.").
void WriteUserReportLogInformations(const std::vector<Types::Report::UserReportLogRecord>& records,
                                    tinyxml2::XMLElement* message);
std::vector<Types::Report::UserReportLogRecord> ReadUserReportLogInformations(const tinyxml2::XMLElement* message);

// "serverLogInformations" holding one "serverLogInformation" whose
// "logPayload" is the log text; reading requires all three.
void WriteServerLogInformations(const std::string& log, tinyxml2::XMLElement* message);
std::string ReadServerLogInformations(const tinyxml2::XMLElement* message);

} // namespace Veltrane::Core::Common::Rpc
