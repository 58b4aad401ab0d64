/*
 * Carries one operation of the user report as a plain value: a constructor fills it, const getters
 * read it, and no setter changes it afterwards. The getters that return references point into the
 * record itself, so they hold only while it lives. Start time, duration and total bytes are
 * optional, which keeps "absent" apart from zero. Comparison goes through operator==, with
 * operator!= derived from it.
 */
#pragma once

#include "core/types/report/user_report_log_item.h"
#include "pal/time/date_time_offset.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Veltrane::Core::Types::Report {

// One row of the user report: who did what, when, from where.
class UserReportLogRecord {
public:
    // Every other field empty or absent.
    UserReportLogRecord(const Pal::Time::DateTimeOffset& operationDateTime, std::string clientHost,
                        std::string clientUser, std::uint32_t clientOperation);
    // Strings come by value, so a caller can copy or move them in. The items bind only to an
    // rvalue: a named vector needs std::move, or an explicit copy if the caller still needs it.
    UserReportLogRecord(const Pal::Time::DateTimeOffset& operationDateTime, std::string clientHost,
                        std::string clientUser, std::uint32_t clientOperation, std::string name,
                        const boost::optional<Pal::Time::DateTimeOffset>& startTime,
                        const boost::optional<std::int64_t>& duration, const boost::optional<std::int64_t>& totalBytes,
                        std::string fromRelative, std::string toRelative, std::string message,
                        std::vector<UserReportLogItem>&& items);

    const Pal::Time::DateTimeOffset& GetOperationDateTime() const { return operationDateTime_; }
    const std::string& GetClientHost() const { return clientHost_; }
    const std::string& GetClientUser() const { return clientUser_; }
    // The kind of operation, numbered by the server host's user report.
    std::uint32_t GetClientOperation() const { return clientOperation_; }
    const std::string& GetName() const { return name_; }
    const boost::optional<Pal::Time::DateTimeOffset>& GetStartTime() const { return startTime_; }
    // An absent duration is boost::none, not 0: test the optional before reading it, since 0 is a
    // value of its own.
    const boost::optional<std::int64_t>& GetDuration() const { return duration_; }
    const boost::optional<std::int64_t>& GetTotalBytes() const { return totalBytes_; }
    // Share-relative source and destination of the operation.
    const std::string& GetFromRelative() const { return fromRelative_; }
    const std::string& GetToRelative() const { return toRelative_; }
    const std::string& GetMessage() const { return message_; }
    const std::vector<UserReportLogItem>& GetItems() const { return items_; }

    // Times as instants.
    friend bool operator==(const UserReportLogRecord& left, const UserReportLogRecord& right);
    friend bool operator!=(const UserReportLogRecord& left, const UserReportLogRecord& right)
    {
        // Derived from operator== so that the two cannot disagree; a field added to that
        // comparison counts here too.
        return !(left == right);
    }

private:
    // None of the fields is const, which would rule out assigning a whole record to another.
    Pal::Time::DateTimeOffset operationDateTime_;
    std::string clientHost_;
    std::string clientUser_;
    std::uint32_t clientOperation_;
    std::string name_;
    boost::optional<Pal::Time::DateTimeOffset> startTime_;
    boost::optional<std::int64_t> duration_;
    boost::optional<std::int64_t> totalBytes_;
    std::string fromRelative_;
    std::string toRelative_;
    std::string message_;
    std::vector<UserReportLogItem> items_;
};

} // namespace Veltrane::Core::Types::Report
