/*
 * Drives the two reports with made-up events and checks what comes out, both as rows a query
 * returns and as text read back from log files in a temporary directory. The user report keeps
 * recent events in memory for queries while it also appends them to a log; the transfer report
 * writes log lines and remembers the files of started uploads until their end arrives. The
 * transfer tests therefore write a start, perhaps some file ends, and then an end with the same
 * transfer ID. The last test joins the two reports, passing the end in through the user report.
 */
#include "apps/server-host/host_transfer_report.h"
#include "apps/server-host/host_user_report.h"

#include "core/common/channel/transfer_status_record.h"
#include "core/types/io/part_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <boost/optional/optional_io.hpp>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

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
    // The members are already constructed when this runs, so the share store is built before its
    // directory exists. Creating the share's directory creates the storage directory above it too.
    void SetUp() override { boost::filesystem::create_directories(share_); }

    // The rows' users, in order, for the query.
    std::vector<std::string> Users(const Report::UserReportLogQuery& query, std::int32_t* total = nullptr)
    {
        // Starts at -1, a value no real count has, so a query that left the total unset would fail
        // the comparison.
        std::int32_t count = -1;
        std::vector<std::string> users;
        for (const auto& record : report_.GetUserReportLogInformation(query, count))
            users.push_back(record.GetClientUser());
        if (total != nullptr)
            *total = count;
        return users;
    }

    // Must stay the first member: the paths below are derived from it during construction, and the
    // logs and store are destroyed before the directory is.
    TestSupport::TempDir root_;
    const std::string share_ = root_ / "storage/Files";
    ShareStore shares_{root_ / "shares.xml", root_ / "storage",
                       {Veltrane::Core::Types::IO::MountPointInformation("Files", share_, false, "")}};
    LogFile userLog_{root_ / "user-report.log"};
    LogFile serverLog_{root_ / "server.log"};
    // The capacity of 5 limits the rows kept in memory, not the log. A test that needs all its
    // rows back must record at most five events.
    HostUserReport report_{userLog_, serverLog_, shares_, 5};
    // Taken once per test, these bounds leave a day on either side of now, so rows recorded during
    // the test fall between them.
    const LocalDateTime yesterday_ = LocalDateTime::Now().AddDays(-1);
    const LocalDateTime tomorrow_ = LocalDateTime::Now().AddDays(1);
};

TEST_F(UserReport, KeepsEachEventAsARowAndALine)
{
    const auto session = Ids::SessionID::NewID();
    report_.LoginSuccess("alice", session, "10.0.0.1:5000");
    // The tab in the new name is deliberate: the row must return it raw, while the log must escape
    // it, since tabs separate the log's fields.
    report_.RenameFileOrDirectory("alice", session, "10.0.0.1:5000", share_ + "/a.txt", share_ + "/b\tc.txt");
    report_.LoginFailure("mallory", "10.0.0.2:5000", "Cannot validate user.");

    std::int32_t total = 0;
    const auto rows = report_.GetUserReportLogInformation(Report::UserReportLogQuery(yesterday_, tomorrow_), total);
    ASSERT_EQ(3u, rows.size());
    EXPECT_EQ(3, total);
    EXPECT_EQ(static_cast<std::uint32_t>(UserOperation::Login), rows[0].GetClientOperation());
    EXPECT_EQ("10.0.0.1", rows[0].GetClientHost());
    // Absolute paths go in, and the row gives them relative to the store, beginning with the
    // share's name.
    EXPECT_EQ("Files/a.txt", rows[1].GetFromRelative());
    EXPECT_EQ("Files/b\tc.txt", rows[1].GetToRelative());
    EXPECT_EQ("Cannot validate user.", rows[2].GetMessage());

    const std::string log = TestSupport::ReadFile(userLog_.Path());
    // The search starts at the tab before the event, so whatever precedes it on the line is not
    // checked.
    EXPECT_NE(std::string::npos, log.find("\tlogin\talice\t10.0.0.1\tsession=" + session.ToString() + "\n"));
    EXPECT_NE(std::string::npos, log.find("\tfrom=Files/a.txt\tto=Files/b\\x09c.txt\n")) << log;
    // Three events must give exactly three line ends; a line break let through from a name or
    // message would raise the count.
    EXPECT_EQ(3, std::count(log.begin(), log.end(), '\n'));
    // Compared for equality, so any permission granted to the group or to others fails the test as
    // well.
    EXPECT_EQ(boost::filesystem::owner_read | boost::filesystem::owner_write,
              boost::filesystem::status(userLog_.Path()).permissions());
}

TEST_F(UserReport, AnswersQueriesByPeriodUserAndPage)
{
    // Five logins fill the capacity exactly, so none is pushed out before the queries run.
    for (const char* user : {"alice", "bob", "Alice", "carol", "alice"})
        report_.LoginSuccess(user, Ids::SessionID::NewID(), "10.0.0.1:1");
    struct Case {
        Report::UserReportLogQuery query;
        std::vector<std::string> users;
        std::int32_t total;
    };
    // The total counts the matches before paging. The two numbers are rows to skip and rows to
    // take: 1 and 2 give the second and third rows, bob and Alice, with a total of 5. Skipping 9
    // of 5 rows gives an empty page but still a total of 5. An empty user name matches everyone,
    // and names match without regard to case.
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
    // Seven rows against a capacity of 5 push out the oldest two, user0 and user1.
    for (int user = 0; user < 7; ++user)
        report_.LoginDone("user" + std::to_string(user), Ids::SessionID::NewID(), "10.0.0.1:1");
    EXPECT_EQ((std::vector<std::string>{"user2", "user3", "user4", "user5", "user6"}),
              Users(Report::UserReportLogQuery(yesterday_, tomorrow_)));
    const std::string log = TestSupport::ReadFile(userLog_.Path());
    EXPECT_EQ(7, std::count(log.begin(), log.end(), '\n')) << "the log keeps everything";
}

TEST_F(UserReport, ListsATransfersFilesUpToALimit)
{
    // There must be more files than the limit on items, or the cut would not be exercised. At 10
    // bytes each, 150 files make the 1500 bytes given for the transfer.
    std::vector<Veltrane::Core::Types::IO::AbsoluteFileInformationWithResumeOffset> files(150);
    for (std::size_t index = 0; index < files.size(); ++index)
        files[index].fileInformation = Veltrane::Core::Types::IO::AbsoluteFileInformation(
            share_ + "/f" + std::to_string(index), 10, 0644, Pal::Time::UtcDateTime(), false);
    // The 3 stands where TransferEvents::End passes the state, and the row's message shows it as
    // "completed".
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
    // A log with nothing written yet gives an empty string, not a failure.
    EXPECT_EQ("", report_.GetServerLogInformation());
    std::string expected;
    // The lines must together be longer than the tail limit for the cut to happen; these come to
    // 498,890 bytes with their line ends.
    for (int line = 0; line < 30000; ++line) {
        const std::string text = "trace line " + std::to_string(line);
        serverLog_.Append(text);
        expected += text + "\n";
    }
    const std::string tail = report_.GetServerLogInformation();
    EXPECT_LE(tail.size(), HostUserReport::ServerLogTail);
    EXPECT_GT(tail.size(), HostUserReport::ServerLogTail - 40);
    EXPECT_EQ(0u, tail.find("trace line "));
    // Equality with the same length of the expected text's end shows that the tail reaches the
    // last line and that nothing in it was altered.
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
    // A raw line break in a path would split the record in two, so it is expected below as a
    // visible escape.
    report.WriteFileCompleted(transfer, FileEnd::Unfinished, "/srv/Files/a\nb");
    report.WriteFileCompleted(transfer, FileEnd::Completed, "/srv/Files/c");
    report.WriteFileCompleted(transfer, FileEnd::Sent, "/srv/Files/d");
    const std::string text = TestSupport::ReadFile(log.Path());
    EXPECT_NE(std::string::npos, text.find("\tserver started\n"));
    EXPECT_NE(std::string::npos, text.find("\tupload\ttransfer=" + transfer.ToString() + "\tshare=Files\tfiles=0\tbytes=0\n"));
    // The doubled backslash matters: with a single one the compiler would read a hex escape that
    // also swallows the letter b, itself a hex digit.
    EXPECT_NE(std::string::npos, text.find("\tfile unfinished\ttransfer=" + transfer.ToString() + "\tpath=/srv/Files/a\\x0Ab\n"));
    EXPECT_NE(std::string::npos, text.find("\tfile done\ttransfer=" + transfer.ToString() + "\tpath=/srv/Files/c\n"));
    EXPECT_NE(std::string::npos, text.find("\tfile sent\ttransfer=" + transfer.ToString() + "\tpath=/srv/Files/d\n"));
}

// The transfer report's lines of the file ends, as "event path".
std::vector<std::string> FileEnds(const std::string& text)
{
    std::vector<std::string> ends;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // On a line without a tab, npos + 1 wraps to 0, so the comparison starts at the beginning
        // of the line and stays in range.
        const std::size_t event = line.find('\t') + 1;
        // A line with "file done" as its event and /srv/Files/c as its path becomes "file done
        // /srv/Files/c". The 6 skips the tab and "path=", which a file line must contain.
        if (line.compare(event, 5, "file ") == 0)
            ends.push_back(line.substr(event, line.find('\t', event) - event) + " " +
                           line.substr(line.find("\tpath=") + 6));
    }
    return ends;
}

// An upload's start, its end in the state given.
struct TransferEvents {
    // Made once per object and kept when it is copied or moved, so that the start and the end name
    // the same transfer.
    Ids::TransferID id = Ids::TransferID::NewID();
    std::vector<Veltrane::Core::Types::IO::AbsoluteFileInformationWithResumeOffset> files;

    // Each entry is a path and whether it is a folder; folders get size 0 and files 10.
    explicit TransferEvents(const std::vector<std::pair<std::string, bool>>& entries)
    {
        for (const auto& [path, folder] : entries) {
            files.emplace_back();
            files.back().fileInformation = Veltrane::Core::Types::IO::AbsoluteFileInformation(
                path, folder ? 0 : 10, 0644, Pal::Time::UtcDateTime(), folder);
        }
    }
    // Makes a new session ID on each call, so an end can be matched to its start by the transfer
    // ID but not by the session.
    Veltrane::Core::Types::Transfer::TransferData End(std::uint32_t state) const
    {
        return Veltrane::Core::Types::Transfer::TransferData(Ids::SessionID::NewID(), "alice", id, "DornavellCopyTransfer",
                                                             0, state, DateTimeOffset::Now(), 2, 10, "");
    }
};

namespace State = Veltrane::Core::Common::Channel::TransferState;

// Each file of an upload that ended aborted without a line of its own is
// reported unfinished once the transfer has ended; folders and files done
// or already reported unfinished (by the part file's name) are not.
TEST(TransferReport, AnAbortedUploadReportsEachFileWithoutALineUnfinished)
{
    TestSupport::TempDir root;
    LogFile log(root / "transfer-report.log");
    HostTransferReport report(log);
    const TransferEvents upload({{"/srv/Files/tree", true},
                                 {"/srv/Files/tree/done", false},
                                 {"/srv/Files/tree/cut", false},
                                 {"/srv/Files/tree/receiving", false},
                                 {"/srv/Files/tree/waiting", false}});
    report.WriteTransferStart(upload.id, false, upload.files, "Files");
    report.WriteFileCompleted(upload.id, FileEnd::Completed, "/srv/Files/tree/done");
    // The report must match the part file's name to the plain path it was given at the start, yet
    // the line keeps the name as passed.
    report.WriteFileCompleted(upload.id, FileEnd::Unfinished,
                              Veltrane::Core::Types::IO::PartFile::AddSuffix("/srv/Files/tree/cut"));
    report.WriteTransferEnd(upload.End(State::Aborted));
    // The first two lines were written before the end. The end adds the other two in the order of
    // the upload's list.
    const std::vector<std::string> expected{
        "file done /srv/Files/tree/done",
        "file unfinished " + Veltrane::Core::Types::IO::PartFile::AddSuffix("/srv/Files/tree/cut"),
        "file unfinished /srv/Files/tree/receiving", "file unfinished /srv/Files/tree/waiting"};
    EXPECT_EQ(FileEnds(TestSupport::ReadFile(log.Path())), expected);
    // Its end is written once.
    report.WriteTransferEnd(upload.End(State::Aborted));
    EXPECT_EQ(FileEnds(TestSupport::ReadFile(log.Path())), expected);
}

// A completed upload has a line for each file already, a download's files
// are sent, not received, and a transfer whose start was not written (a
// simulated one) wrote nothing to the report.
TEST(TransferReport, OtherEndsAddNoLine)
{
    TestSupport::TempDir root;
    LogFile log(root / "transfer-report.log");
    HostTransferReport report(log);
    // No file end is written for this upload, so the empty result shows that the completed state
    // alone keeps the end from adding lines.
    const TransferEvents completed({{"/srv/Files/a", false}});
    const TransferEvents download({{"/srv/Files/b", false}});
    const TransferEvents unwritten({{"/srv/Files/c", false}});
    report.WriteTransferStart(completed.id, false, completed.files, "Files");
    report.WriteTransferStart(download.id, true, download.files, "Files");
    report.WriteTransferEnd(completed.End(State::Completed));
    report.WriteTransferEnd(download.End(State::Aborted));
    report.WriteTransferEnd(unwritten.End(State::Aborted));
    EXPECT_EQ(FileEnds(TestSupport::ReadFile(log.Path())), std::vector<std::string>{});
}

// Uploads that never run are not kept without end.
TEST(TransferReport, FollowsABoundedNumberOfUploads)
{
    TestSupport::TempDir root;
    LogFile log(root / "transfer-report.log");
    HostTransferReport report(log);
    std::vector<TransferEvents> uploads;
    // The <= starts one upload more than the limit, which pushes out the first one.
    for (std::size_t i = 0; i <= HostTransferReport::MostFollowedUploads; ++i) {
        uploads.emplace_back(std::vector<std::pair<std::string, bool>>{{"/srv/Files/f" + std::to_string(i), false}});
        report.WriteTransferStart(uploads.back().id, false, uploads.back().files, "Files");
    }
    // The first upload is no longer followed, so its end adds nothing; the last one still gets its
    // line.
    report.WriteTransferEnd(uploads.front().End(State::Aborted));
    report.WriteTransferEnd(uploads.back().End(State::Aborted));
    EXPECT_EQ(FileEnds(TestSupport::ReadFile(log.Path())),
              std::vector<std::string>{"file unfinished /srv/Files/f" +
                                       std::to_string(HostTransferReport::MostFollowedUploads)});
}

// The user report hands a transfer's end to the transfer report first.
TEST_F(UserReport, HandsATransfersEndToTheTransferReport)
{
    LogFile transferLog(root_ / "transfer-report.log");
    HostTransferReport transfers(transferLog);
    // Holds a pointer to the transfer report, which is declared earlier and so outlives it.
    HostUserReport report(userLog_, serverLog_, shares_, HostUserReport::DefaultCapacity, &transfers);
    const TransferEvents upload({{share_ + "/a", false}});
    transfers.WriteTransferStart(upload.id, false, upload.files, "Files");
    // The file list passed here is empty, so the unfinished line can come only from the files
    // remembered at the start.
    report.Transfer(upload.End(State::Aborted), {}, "10.0.0.1:1");
    EXPECT_EQ(FileEnds(TestSupport::ReadFile(transferLog.Path())),
              std::vector<std::string>{"file unfinished " + share_ + "/a"});
}

} // namespace
} // namespace ServerHostTest
