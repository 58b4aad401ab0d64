/*
 * Builds and compares rows of the user report. A row carries the time, host, user and operation,
 * and can also carry the details of a transfer with its list of paths. Two constructors cover the
 * two cases, and equality looks at all the fields whichever constructor was used.
 */
#include "core/types/report/user_report_log_record.h"

#include <utility>

namespace Veltrane::Core::Types::Report {

// For a row without transfer details: the remaining members are left to their default
// initialisation.
UserReportLogRecord::UserReportLogRecord(const Pal::Time::DateTimeOffset& operationDateTime, std::string clientHost,
                                         std::string clientUser, std::uint32_t clientOperation)
    : operationDateTime_(operationDateTime)
    , clientHost_(std::move(clientHost))
    , clientUser_(std::move(clientUser))
    , clientOperation_(clientOperation)
{
}

// The items come as an rvalue reference, so a caller with a named vector must move it explicitly
// and finds it empty afterwards. The other vector-free arguments are either moved strings or small
// copied values.
UserReportLogRecord::UserReportLogRecord(const Pal::Time::DateTimeOffset& operationDateTime, std::string clientHost,
                                         std::string clientUser, std::uint32_t clientOperation, std::string name,
                                         const boost::optional<Pal::Time::DateTimeOffset>& startTime,
                                         const boost::optional<std::int64_t>& duration,
                                         const boost::optional<std::int64_t>& totalBytes, std::string fromRelative,
                                         std::string toRelative, std::string message,
                                         std::vector<UserReportLogItem>&& items)
    : operationDateTime_(operationDateTime)
    , clientHost_(std::move(clientHost))
    , clientUser_(std::move(clientUser))
    , clientOperation_(clientOperation)
    , name_(std::move(name))
    , startTime_(startTime)
    , duration_(duration)
    , totalBytes_(totalBytes)
    , fromRelative_(std::move(fromRelative))
    , toRelative_(std::move(toRelative))
    , message_(std::move(message))
    , items_(std::move(items))
{
}

bool operator==(const UserReportLogRecord& left, const UserReportLogRecord& right)
{
    // The items are compared last, so a difference in an earlier field ends the test before the
    // lists are walked. They must match in number and order: the same paths in another order make
    // the records unequal.
    return left.operationDateTime_ == right.operationDateTime_ && left.clientHost_ == right.clientHost_ &&
           left.clientUser_ == right.clientUser_ && left.clientOperation_ == right.clientOperation_ &&
           left.name_ == right.name_ && left.startTime_ == right.startTime_ && left.duration_ == right.duration_ &&
           left.totalBytes_ == right.totalBytes_ && left.fromRelative_ == right.fromRelative_ &&
           left.toRelative_ == right.toRelative_ && left.message_ == right.message_ && left.items_ == right.items_;
}

} // namespace Veltrane::Core::Types::Report
