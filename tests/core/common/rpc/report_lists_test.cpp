/*
 * Checks how user report rows and the server log are written as XML, that they read back
 * unchanged, and that incomplete documents fail with a definite text. Two records supply the
 * extremes, one with optional values and items and one with the required values alone. A test
 * writes into the element of a Written, then compares its text or parses it again through Received
 * and reads from there. The refusals start from short documents made by hand, each with one thing
 * missing or malformed.
 */
#include "core/common/rpc/report_lists.h"

#include "rpc_test_support.h"
#include "support/failure_text.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace Rpc = Veltrane::Core::Common::Rpc;
using Veltrane::Core::Types::Report::UserReportLogItem;
using Veltrane::Core::Types::Report::UserReportLogRecord;
using RpcTest::Received;
using RpcTest::Written;
using TestSupport::FailureOf;

// Has spaces, slashes, a percent sign and a plus in its texts, so the encoding of each shows in
// the written row. The last argument of the times is the offset in minutes: 60 is written as
// +01:00.
UserReportLogRecord FullRecord()
{
    std::vector<UserReportLogItem> items;
    items.emplace_back("a b/c", 1, 1024, 3);
    // Without size and count, so the written Item has neither attribute, where a zero would have
    // to appear.
    items.emplace_back("d", 2, boost::none, boost::none);
    return UserReportLogRecord(Pal::Time::DateTimeOffset(2016, 5, 4, 10, 20, 30, 60), "host.example", "john smith",
                               7, "up load", Pal::Time::DateTimeOffset(2016, 5, 4, 10, 0, 0, 60), 1200,
                               std::int64_t{5000000000}, "from/x", "to/y", "50% done + more", std::move(items));
}

// The four required values alone. Offset 0 is still written out, as +00:00, and operation 0
// appears as a value.
UserReportLogRecord MinimalRecord()
{
    return UserReportLogRecord(Pal::Time::DateTimeOffset(2016, 1, 1, 0, 0, 0, 0), "h", "u", 0);
}

// Name, paths and message are percent-encoded, so "50% done + more" becomes
// 50%25%20done%20%2B%20more, while the client user keeps its plain space. A row without items has
// no Items element.
TEST(ReportLists, UserReportRowsAreWrittenWithTheirPaths)
{
    Written written;
    Rpc::WriteUserReportLogInformations({FullRecord(), MinimalRecord()}, written.Element());
    EXPECT_EQ(written.Text(),
              "<m>\n"
              "    <userReportLogInformations>\n"
              "        <userReportLogInformation operationDateTime=\"2016-05-04T10:20:30+01:00\" "
              "clientHost=\"host.example\" clientUser=\"john smith\" clientOperation=\"7\" name=\"up%20load\" "
              "startTime=\"2016-05-04T10:00:00+01:00\" duration=\"1200\" totalBytes=\"5000000000\" "
              "fromRelative=\"from%2Fx\" toRelative=\"to%2Fy\" message=\"50%25%20done%20%2B%20more\">\n"
              "            <Items>\n"
              "                <Item path=\"a%20b%2Fc\" type=\"1\" size=\"1024\" count=\"3\"/>\n"
              "                <Item path=\"d\" type=\"2\"/>\n"
              "            </Items>\n"
              "        </userReportLogInformation>\n"
              "        <userReportLogInformation operationDateTime=\"2016-01-01T00:00:00+00:00\" clientHost=\"h\" "
              "clientUser=\"u\" clientOperation=\"0\"/>\n"
              "    </userReportLogInformations>\n"
              "</m>\n");
}

TEST(ReportLists, UserReportRowsReadBackWithEveryField)
{
    Written written;
    Rpc::WriteUserReportLogInformations({FullRecord(), MinimalRecord()}, written.Element());
    // The temporary Received lives until the end of this statement, long enough for the read; the
    // records must not depend on it afterwards.
    const std::vector<UserReportLogRecord> read = Rpc::ReadUserReportLogInformations(Received(written).Element());
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], FullRecord());
    EXPECT_EQ(read[0].GetMessage(), "50% done + more");
    EXPECT_EQ(read[1], MinimalRecord());
    EXPECT_TRUE(read[1].GetItems().empty());
    EXPECT_FALSE(read[1].GetStartTime());
    EXPECT_FALSE(read[1].GetDuration());

    // An empty list is still written as a list element and reads back empty. Without that element
    // the read fails, as the refusals show.
    Written empty;
    Rpc::WriteUserReportLogInformations({}, empty.Element());
    EXPECT_TRUE(Rpc::ReadUserReportLogInformations(Received(empty).Element()).empty());
}

TEST(ReportLists, UserReportRefusals)
{
    // Ends inside the open start tag, so each row below supplies its attributes and closes the tag
    // itself, with /> or with items and an end tag. The tail closes the list and the root.
    const std::string head = "<m><userReportLogInformations><userReportLogInformation ";
    const std::string tail = "</userReportLogInformations></m>";
    auto failure = [&](const std::string& row) {
        return FailureOf([&] { Rpc::ReadUserReportLogInformations(Received(head + row + tail).Element()); });
    };
    EXPECT_EQ(failure("clientHost=\"h\" clientUser=\"u\"/>"), "String attribute missing: operationDateTime");
    // The time is well formed but has no offset, which is enough for a refusal.
    EXPECT_EQ(failure("operationDateTime=\"2016-01-01T00:00:00\" clientHost=\"h\" clientUser=\"u\"/>"),
              "Could not parse ISO string.");
    EXPECT_EQ(failure("operationDateTime=\"2016-01-01T00:00:00+00:00\" clientUser=\"u\"/>"),
              "String attribute missing: clientHost");
    EXPECT_EQ(failure("operationDateTime=\"2016-01-01T00:00:00+00:00\" clientHost=\"h\" clientUser=\"u\">"
                      "<Items><Item type=\"1\"/></Items></userReportLogInformation>"),
              "String attribute missing: path");
    EXPECT_EQ(failure("operationDateTime=\"2016-01-01T00:00:00+00:00\" clientHost=\"h\" clientUser=\"u\">"
                      "<Items><Item path=\"p\"/></Items></userReportLogInformation>"),
              "String attribute missing: type");
    // The type is a word instead of a number. Only the kind of exception is checked here, not its
    // text.
    EXPECT_THROW(Rpc::ReadUserReportLogInformations(
                     Received(head + "operationDateTime=\"2016-01-01T00:00:00+00:00\" clientHost=\"h\" clientUser=\"u\">"
                                     "<Items><Item path=\"p\" type=\"file\"/></Items></userReportLogInformation>" + tail)
                         .Element()),
                 std::invalid_argument);
    EXPECT_EQ(FailureOf([] { Rpc::ReadUserReportLogInformations(Received("<m/>").Element()); }),
              "userReportLogInformations tag is missing in response received.");
}

TEST(ReportLists, TheServerLogTravelsAsOnePayload)
{
    // The percent sign stays as it is in the payload, unlike in report rows; only the XML
    // characters are escaped, and line breaks are written raw inside the attribute.
    const std::string log = "line 1 <a & b>\nline 2 100%\n";
    Written written;
    Rpc::WriteServerLogInformations(log, written.Element());
    EXPECT_EQ(written.Text(), "<m>\n"
                              "    <serverLogInformations>\n"
                              "        <serverLogInformation logPayload=\"line 1 &lt;a &amp; b&gt;\nline 2 100%\n\"/>\n"
                              "    </serverLogInformations>\n"
                              "</m>\n");
    // The first argument turns on entity processing, which turns &lt; back into a bracket. The
    // document owns the elements, so it has to outlive the read below.
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    ASSERT_EQ(document.Parse(written.Text().c_str()), tinyxml2::XML_SUCCESS);
    EXPECT_EQ(Rpc::ReadServerLogInformations(document.RootElement()), log);

    // The three refusals go one level deeper each time: no list, a list without its entry, and an
    // entry without the payload.
    EXPECT_EQ(FailureOf([] { Rpc::ReadServerLogInformations(Received("<m/>").Element()); }),
              "serverLogInformations tag is missing in response received.");
    EXPECT_EQ(FailureOf([] { Rpc::ReadServerLogInformations(Received("<m><serverLogInformations/></m>").Element()); }),
              "serverLogInformation tag is missing in response received.");
    EXPECT_EQ(FailureOf([] {
                  Rpc::ReadServerLogInformations(
                      Received("<m><serverLogInformations><serverLogInformation/></serverLogInformations></m>").Element());
              }),
              "String attribute missing: logPayload");
}

} // namespace
