#include "apps/server-host/host_transfer_report.h"
#include "apps/server-host/host_user_report.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <boost/optional/optional_io.hpp>

namespace ServerHostTest {
namespace {

namespace Ids = Veltrane::Core::Types::Identifiers;
namespace Report = Veltrane::Core::Types::Report;
using namespace Veltrane::Applications::ServerHost;
using Pal::Time::DateTimeOffset;
using Pal::Time::LocalDateTime;
using Veltrane::Core::Types::Transfer::FileEnd;

class UserReport : public testing::Test {
protected:
    void SetUp() override { boost::filesystem::create_directories(share_); }

    // The rows' users, in order, for the query.
    std::vector<std::string> Users(const Report::UserReportLogQuery& query, std::int32_t* total = nullptr)
    {
        std::int32_t count = -1;
        std::vector<std::string> users;
        for (const auto& record : report_.GetUserReportLogInformation(query, count))
            users.push_back(record.GetClientUser());
        if (total != nullptr)
            *total = count;
        return users;
    }

    TestSupport::TempDir root_;
    const std::string share_ = root_ / "storage/Files";
    ShareStore shares_{root_ / "shares.xml", root_ / "storage",
                       {Veltrane::Core::Types::IO::MountPointInformation("Files", share_, false, "")}};
    LogFile userLog_{root_ / "user-report.log"};
    LogFile serverLog_{root_ / "server.log"};
    HostUserReport report_{userLog_, serverLog_, shares_, 5};
    const LocalDateTime yesterday_ = LocalDateTime::Now().AddDays(-1);
    const LocalDateTime tomorrow_ = LocalDateTime::Now().AddDays(1);
};

TEST_F(UserReport, KeepsEachEventAsARowAndALine)
{
    const auto session = Ids::SessionID::NewID();
    report_.LoginSuccess("alice", session, "10.0.0.1:5000");
    report_.RenameFileOrDirectory("alice", session, "10.0.0.1:5000", share_ + "/a.txt", share_ + "/b\tc.txt");
    report_.LoginFailure("mallory", "10.0.0.2:5000", "Cannot validate user.");

    std::int32_t total = 0;
    const auto rows = report_.GetUserReportLogInformation(Report::UserReportLogQuery(yesterday_, tomorrow_), total);
    ASSERT_EQ(3u, rows.size());
    EXPECT_EQ(3, total);
    EXPECT_EQ(static_cast<std::uint32_t>(UserOperation::Login), rows[0].GetClientOperation());
    EXPECT_EQ("10.0.0.1", rows[0].GetClientHost());
    EXPECT_EQ("Files/a.txt", rows[1].GetFromRelative());
    EXPECT_EQ("Files/b\tc.txt", rows[1].GetToRelative());
    EXPECT_EQ("Cannot validate user.", rows[2].GetMessage());

    const std::string log = TestSupport::ReadFile(userLog_.Path());
    EXPECT_NE(std::string::npos, log.find("\tlogin\talice\t10.0.0.1\tsession=" + session.ToString() + "\n"));
    EXPECT_NE(std::string::npos, log.find("\tfrom=Files/a.txt\tto=Files/b\\x09c.txt\n")) << log;
    EXPECT_EQ(3, std::count(log.begin(), log.end(), '\n'));
    EXPECT_EQ(boost::filesystem::owner_read | boost::filesystem::owner_write,
              boost::filesystem::status(userLog_.Path()).permissions());
}

TEST_F(UserReport, AnswersQueriesByPeriodUserAndPage)
{
    for (const char* user : {"alice", "bob", "Alice", "carol", "alice"})
        report_.LoginSuccess(user, Ids::SessionID::NewID(), "10.0.0.1:1");
    struct Case {
        Report::UserReportLogQuery query;
        std::vector<std::string> users;
        std::int32_t total;
    };
    const Case cases[] = {
        {Report::UserReportLogQuery(yesterday_, tomorrow_), {"alice", "bob", "Alice", "carol", "alice"}, 5},
        {Report::UserReportLogQuery(yesterday_, tomorrow_, "ALICE", boost::none, boost::none),
         {"alice", "Alice", "alice"}, 3},
        {Report::UserReportLogQuery(yesterday_, tomorrow_, "", 1, 2), {"bob", "Alice"}, 5},
        {Report::UserReportLogQuery(yesterday_, tomorrow_, "alice", 2, 10), {"alice"}, 3},
        {Report::UserReportLogQuery(yesterday_, tomorrow_, "", 9, boost::none), {}, 5},
        {Report::UserReportLogQuery(yesterday_, tomorrow_, "", -3, 0), {}, 5},
        {Report::UserReportLogQuery(tomorrow_, tomorrow_.AddDays(1)), {}, 0},
        {Report::UserReportLogQuery(yesterday_.AddDays(-1), yesterday_), {}, 0},
    };
    for (const Case& test : cases) {
        std::int32_t total = -1;
        EXPECT_EQ(test.users, Users(test.query, &total));
        EXPECT_EQ(test.total, total);
    }
}

TEST_F(UserReport, KeepsTheLatestRowsUpToItsCapacity)
{
    for (int user = 0; user < 7; ++user)
        report_.LoginDone("user" + std::to_string(user), Ids::SessionID::NewID(), "10.0.0.1:1");
    EXPECT_EQ((std::vector<std::string>{"user2", "user3", "user4", "user5", "user6"}),
              Users(Report::UserReportLogQuery(yesterday_, tomorrow_)));
    const std::string log = TestSupport::ReadFile(userLog_.Path());
    EXPECT_EQ(7, std::count(log.begin(), log.end(), '\n')) << "the log keeps everything";
}

TEST_F(UserReport, ListsATransfersFilesUpToALimit)
{
    std::vector<Veltrane::Core::Types::IO::AbsoluteFileInformationWithResumeOffset> files(150);
    for (std::size_t index = 0; index < files.size(); ++index)
        files[index].fileInformation = Veltrane::Core::Types::IO::AbsoluteFileInformation(
            share_ + "/f" + std::to_string(index), 10, 0644, Pal::Time::UtcDateTime(), false);
    const Veltrane::Core::Types::Transfer::TransferData transfer(
        Ids::SessionID::NewID(), "alice", Ids::TransferID::NewID(), "DornavellCopyTransfer", 0, 3,
        DateTimeOffset::Now(), 2, 1500, "");
    report_.Transfer(transfer, files, "10.0.0.1:1");
    std::int32_t total = 0;
    const auto rows = report_.GetUserReportLogInformation(Report::UserReportLogQuery(yesterday_, tomorrow_), total);
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(static_cast<std::uint32_t>(UserOperation::Upload), rows[0].GetClientOperation());
    EXPECT_EQ("DornavellCopyTransfer", rows[0].GetName());
    EXPECT_EQ(boost::make_optional<std::int64_t>(1500), rows[0].GetTotalBytes());
    EXPECT_EQ("completed", rows[0].GetMessage());
    ASSERT_EQ(HostUserReport::MostItems, rows[0].GetItems().size());
    EXPECT_EQ("Files/f0", rows[0].GetItems()[0].GetPath());
}

TEST_F(UserReport, AnswersTheEndOfTheServerLogFromALineStart)
{
    EXPECT_EQ("", report_.GetServerLogInformation());
    std::string expected;
    for (int line = 0; line < 30000; ++line) {
        const std::string text = "trace line " + std::to_string(line);
        serverLog_.Append(text);
        expected += text + "\n";
    }
    const std::string tail = report_.GetServerLogInformation();
    EXPECT_LE(tail.size(), HostUserReport::ServerLogTail);
    EXPECT_GT(tail.size(), HostUserReport::ServerLogTail - 40);
    EXPECT_EQ(0u, tail.find("trace line "));
    EXPECT_EQ(expected.substr(expected.size() - tail.size()), tail);
}

TEST(TransferReport, WritesALinePerEvent)
{
    TestSupport::TempDir root;
    LogFile log(root / "transfer-report.log");
    HostTransferReport report(log);
    const auto transfer = Ids::TransferID::NewID();
    report.WriteRestartBanner();
    report.WriteTransferStart(transfer, false, {}, "Files");
    report.WriteFileCompleted(transfer, FileEnd::Unfinished, "/srv/Files/a\nb");
    report.WriteFileCompleted(transfer, FileEnd::Completed, "/srv/Files/c");
    report.WriteFileCompleted(transfer, FileEnd::Sent, "/srv/Files/d");
    const std::string text = TestSupport::ReadFile(log.Path());
    EXPECT_NE(std::string::npos, text.find("\tserver started\n"));
    EXPECT_NE(std::string::npos, text.find("\tupload\ttransfer=" + transfer.ToString() + "\tshare=Files\tfiles=0\tbytes=0\n"));
    EXPECT_NE(std::string::npos, text.find("\tfile unfinished\ttransfer=" + transfer.ToString() + "\tpath=/srv/Files/a\\x0Ab\n"));
    EXPECT_NE(std::string::npos, text.find("\tfile done\ttransfer=" + transfer.ToString() + "\tpath=/srv/Files/c\n"));
    EXPECT_NE(std::string::npos, text.find("\tfile sent\ttransfer=" + transfer.ToString() + "\tpath=/srv/Files/d\n"));
}

} // namespace
} // namespace ServerHostTest
