/*
 * Checks what a report log query and its records carry, and how records compare. A query built
 * from two dates leaves the user name blank and the paging values unset, while the longer form
 * fills them in. Records are compared through Row, which keeps the remaining fields fixed so that
 * a difference comes from the time or the items passed in.
 */
#include "core/types/report/user_report_log_query.h"
#include "core/types/report/user_report_log_record.h"

#include <boost/optional/optional_io.hpp>

#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace Veltrane::Core::Types::Report;

TEST(UserReportLogQuery, TwoDatesAskForEveryUserAndEveryRow)
{
    const auto start = Pal::Time::DateFromComponents<Pal::Time::LocalClock>(2016, 5, 1);
    const auto end = Pal::Time::DateFromComponents<Pal::Time::LocalClock>(2016, 5, 31);
    const UserReportLogQuery query(start, end);
    EXPECT_EQ(query.GetStartDate(), start);
    EXPECT_EQ(query.GetEndDate(), end);
    EXPECT_EQ(query.GetUsername(), "");
    EXPECT_FALSE(query.GetPositionOfFirstRecord());
    EXPECT_FALSE(query.GetMaximumNumberOfRecords());

    const UserReportLogQuery page(start, end, "alice", 20, 10);
    EXPECT_EQ(page.GetUsername(), "alice");
    // Position 20 and maximum 10 differ, so swapped arguments would be noticed.
    EXPECT_EQ(page.GetPositionOfFirstRecord(), boost::make_optional(20));
    EXPECT_EQ(page.GetMaximumNumberOfRecords(), boost::make_optional(10));
}

// The time fills two arguments of the record, so both move together when a test shifts it.
UserReportLogRecord Row(const Pal::Time::DateTimeOffset& when, std::vector<UserReportLogItem> items)
{
    return UserReportLogRecord(when, "client.example", "alice", 3, "upload", when, 12, 4096, "a/b", "c/d", "done",
                               std::move(items));
}

TEST(UserReportLogRecord, EqualityComparesInstantsAndItems)
{
    const Pal::Time::DateTimeOffset utc(2016, 5, 4, 10, 0, 0, 0);
    // 12:00 at an offset of 120 minutes is 10:00 UTC, the same instant as utc.
    const Pal::Time::DateTimeOffset plusTwo(2016, 5, 4, 12, 0, 0, 120);
    const UserReportLogItem item("a/b/file.mov", 1, 4096, boost::none);
    EXPECT_EQ(Row(utc, {item}), Row(plusTwo, {item}));
    EXPECT_NE(Row(utc, {item}), Row(utc, {}));
    // The last argument is empty in item and 1 here, which is enough to make the records differ.
    EXPECT_NE(Row(utc, {item}), Row(utc, {UserReportLogItem("a/b/file.mov", 1, 4096, 1u)}));
    EXPECT_NE(Row(utc, {item}), Row(utc.AddSeconds(1), {item}));

    // The short constructor leaves the optional fields unset, which is distinct from a duration or
    // size of zero.
    const UserReportLogRecord bare(utc, "host", "bob", 7);
    EXPECT_EQ(bare.GetClientOperation(), 7u);
    EXPECT_EQ(bare.GetName(), "");
    EXPECT_FALSE(bare.GetStartTime());
    EXPECT_FALSE(bare.GetDuration());
    EXPECT_FALSE(bare.GetTotalBytes());
    EXPECT_TRUE(bare.GetItems().empty());
}

} // namespace
