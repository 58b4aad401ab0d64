/*
 * Builds report queries; the short constructor forwards to the full one, so the members are filled
 * in a single place.
 */
#include "core/types/report/user_report_log_query.h"

#include <utility>

namespace Veltrane::Core::Types::Report {

// The empty user name and the two empty optionals stand for no filter and no paging.
UserReportLogQuery::UserReportLogQuery(const Pal::Time::LocalDateTime& startDate,
                                       const Pal::Time::LocalDateTime& endDate)
    : UserReportLogQuery(startDate, endDate, std::string(), boost::none, boost::none)
{
}

// Values are stored as passed, without checking the order of the dates or the range of the paging
// numbers.
UserReportLogQuery::UserReportLogQuery(const Pal::Time::LocalDateTime& startDate,
                                       const Pal::Time::LocalDateTime& endDate, std::string username,
                                       const boost::optional<std::int32_t>& positionOfFirstRecord,
                                       const boost::optional<std::int32_t>& maximumNumberOfRecords)
    : startDate_(startDate)
    , endDate_(endDate)
    , username_(std::move(username))
    , positionOfFirstRecord_(positionOfFirstRecord)
    , maximumNumberOfRecords_(maximumNumberOfRecords)
{
}

} // namespace Veltrane::Core::Types::Report
