#pragma once

#include "pal/time/date_time_base.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <string>

namespace Veltrane::Core::Types::Report {

// A query of the user report: the rows of a period, optionally of one user
// and one page of them.
class UserReportLogQuery {
public:
    // Any user, every row.
    UserReportLogQuery(const Pal::Time::LocalDateTime& startDate, const Pal::Time::LocalDateTime& endDate);
    UserReportLogQuery(const Pal::Time::LocalDateTime& startDate, const Pal::Time::LocalDateTime& endDate,
                       std::string username, const boost::optional<std::int32_t>& positionOfFirstRecord,
                       const boost::optional<std::int32_t>& maximumNumberOfRecords);

    const Pal::Time::LocalDateTime& GetStartDate() const { return startDate_; }
    const Pal::Time::LocalDateTime& GetEndDate() const { return endDate_; }
    // Empty for every user.
    const std::string& GetUsername() const { return username_; }
    // Where in the matching rows the answer starts.
    const boost::optional<std::int32_t>& GetPositionOfFirstRecord() const { return positionOfFirstRecord_; }
    // How many rows at most.
    const boost::optional<std::int32_t>& GetMaximumNumberOfRecords() const { return maximumNumberOfRecords_; }

private:
    Pal::Time::LocalDateTime startDate_;
    Pal::Time::LocalDateTime endDate_;
    std::string username_;
    boost::optional<std::int32_t> positionOfFirstRecord_;
    boost::optional<std::int32_t> maximumNumberOfRecords_;
};

} // namespace Veltrane::Core::Types::Report
