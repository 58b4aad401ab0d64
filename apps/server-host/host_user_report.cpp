/*
 * Turns the server's events into user report rows and log lines, and answers queries about them.
 * Each event method builds a record and the extra fields of its line and hands both to Add, which
 * keeps the row in a bounded deque and appends the line to the log. Queries read the deque alone,
 * which starts empty, so rows of earlier runs do not come back. The mutex guards just the deque;
 * the log is written after it is released.
 */
#include "apps/server-host/host_user_report.h"

#include "apps/server-host/remote_address.h"
#include "core/common/channel/transfer_status_record.h"
#include "pal/text/string_utils.h"
#include "pal/time/date_time_offset.h"

#include <algorithm>
#include <cstdint>

namespace Veltrane::Applications::ServerHost {

namespace Report = Core::Types::Report;
namespace Ids = Core::Types::Identifiers;
using Pal::Time::DateTimeOffset;

namespace {

// The number comes out of a record by a plain cast, so it may lie outside the enumeration; the
// return after the switch catches that.
const char* NameOf(UserOperation operation)
{
    switch (operation) {
    case UserOperation::Login: return "login";
    case UserOperation::Logout: return "logout";
    case UserOperation::LoginFailure: return "login-failure";
    case UserOperation::CreateDirectory: return "create-directory";
    case UserOperation::Remove: return "remove";
    case UserOperation::Rename: return "rename";
    case UserOperation::Upload: return "upload";
    case UserOperation::Download: return "download";
    }
    return "unknown";
}

UserOperation OperationOf(const Report::UserReportLogRecord& record)
{
    return static_cast<UserOperation>(record.GetClientOperation());
}

// A row with a name, paths and a message, and no transfer figures.
Report::UserReportLogRecord MakeRecord(UserOperation operation, const std::string& userName,
                                       const std::string& remoteAddress, const std::string& from = std::string(),
                                       const std::string& to = std::string(),
                                       const std::string& message = std::string(),
                                       std::vector<Report::UserReportLogItem>&& items = {})
{
    // The empty string stands where Transfer puts the transfer name, and the three none values
    // where it puts start time, duration and byte count.
    return Report::UserReportLogRecord(DateTimeOffset::Now(), HostOfRemoteAddress(remoteAddress), userName,
                                       static_cast<std::uint32_t>(operation), std::string(), boost::none, boost::none,
                                       boost::none, from, to, message, std::move(items));
}

std::string SessionField(const Ids::SessionID& sessionID)
{
    return "session=" + sessionID.ToString();
}

} // namespace

std::vector<Report::UserReportLogRecord> SelectUserReportRecords(
    const std::deque<Report::UserReportLogRecord>& records, const Report::UserReportLogQuery& query,
    std::int32_t& total)
{
    // A missing or negative position starts at the first match.
    const std::int32_t first = std::max(query.GetPositionOfFirstRecord().value_or(0), 0);
    // Without a limit the page takes all matches from there on. A limit of zero or less gives an
    // empty page, but total is still counted.
    const std::int32_t most = query.GetMaximumNumberOfRecords().value_or(INT32_MAX);
    std::vector<Report::UserReportLogRecord> page;
    total = 0;
    for (const Report::UserReportLogRecord& record : records) {
        const auto local =
            DateTimeOffset::LocalFromUnixTime(record.GetOperationDateTime().ToUnixTime()).GetValue();
        if (local < query.GetStartDate() || local > query.GetEndDate())
            continue;
        // An empty name in the query matches the rows of every user.
        if (!query.GetUsername().empty() &&
            !Pal::StringUtils::EqualsIgnoreCase(query.GetUsername(), record.GetClientUser()))
            continue;
        // Before the increment, total is the index of this match. With first 2, most 2 and five
        // matches, indexes 2 and 3 go into the page and total ends at 5, so the loop must not stop
        // at a full page. The cast keeps the comparison signed: against an unsigned size, a limit
        // of -1 would become a huge number.
        if (total >= first && static_cast<std::int64_t>(page.size()) < most)
            page.push_back(record);
        ++total;
    }
    return page;
}

// The logs, the share store and the transfer report are not owned and must outlive this object.
// With a capacity of 0 the log is still written, but queries find no rows.
HostUserReport::HostUserReport(LogFile& userLog, const LogFile& serverLog, const ShareStore& shares,
                               std::size_t capacity, HostTransferReport* transferReport)
    : userLog_(userLog), serverLog_(serverLog), shares_(shares), capacity_(capacity), transferReport_(transferReport)
{
}

// The details go into the line as they are, so callers pass free text through LogFile::Field
// first.
void HostUserReport::Add(Report::UserReportLogRecord&& record, const std::string& details)
{
    // Built before the record is moved into the deque, since the move may leave its strings empty.
    const std::string line = record.GetOperationDateTime().ToString() + '\t' + NameOf(OperationOf(record)) + '\t' +
                             LogFile::Field(record.GetClientUser()) + '\t' +
                             LogFile::Field(record.GetClientHost()) + '\t' + details;
    {
        Pal::Threading::LockGuard lock(mutex_);
        records_.push_back(std::move(record));
        while (records_.size() > capacity_)
            records_.pop_front();
    }
    // Outside the lock, so a slow disk does not hold up queries. Two events at the same moment may
    // therefore stand in the log in another order than in the deque.
    userLog_.Append(line);
}

void HostUserReport::LoginSuccess(const std::string& userName, const Ids::SessionID& sessionID,
                                  const std::string& remoteAddress)
{
    Add(MakeRecord(UserOperation::Login, userName, remoteAddress), SessionField(sessionID));
}

// Recorded as a logout, with the same session field as the login, so the two lines can be paired.
void HostUserReport::LoginDone(const std::string& userName, const Ids::SessionID& sessionID,
                               const std::string& remoteAddress)
{
    Add(MakeRecord(UserOperation::Logout, userName, remoteAddress), SessionField(sessionID));
}

// There is no session ID to log; the reason goes into both the row's message and the line.
void HostUserReport::LoginFailure(const std::string& userName, const std::string& remoteAddress,
                                  const std::string& reason)
{
    Add(MakeRecord(UserOperation::LoginFailure, userName, remoteAddress, {}, {}, reason),
        "reason=" + LogFile::Field(reason));
}

void HostUserReport::CreateMountDirectory(const std::string& absolutePath, const std::string& userName,
                                          const Ids::SessionID& sessionID, const std::string& remoteAddress)
{
    // The new directory goes into the row's "to" field and "from" stays empty; a removal does the
    // reverse.
    const std::string path = shares_.DescribePath(absolutePath);
    Add(MakeRecord(UserOperation::CreateDirectory, userName, remoteAddress, {}, path),
        SessionField(sessionID) + "\tpath=" + LogFile::Field(path));
}

void HostUserReport::RemoveFileOrDirectory(const Core::Types::IO::AbsoluteFileInformation& item,
                                           const std::string& userName, const Ids::SessionID& sessionID,
                                           const std::string& remoteAddress)
{
    const std::string path = shares_.DescribePath(item.GetPath().string());
    std::vector<Report::UserReportLogItem> items;
    items.emplace_back(path,
                       static_cast<std::uint32_t>(item.IsDirectory() ? UserReportItemType::Folder
                                                                     : UserReportItemType::File),
                       item.GetSize(), boost::none);
    Add(MakeRecord(UserOperation::Remove, userName, remoteAddress, path, {}, {}, std::move(items)),
        SessionField(sessionID) + "\tpath=" + LogFile::Field(path));
}

void HostUserReport::RenameFileOrDirectory(const std::string& userName, const Ids::SessionID& sessionID,
                                           const std::string& remoteAddress, const std::string& fromAbsolutePath,
                                           const std::string& toAbsolutePath)
{
    const std::string from = shares_.DescribePath(fromAbsolutePath);
    const std::string to = shares_.DescribePath(toAbsolutePath);
    Add(MakeRecord(UserOperation::Rename, userName, remoteAddress, from, to),
        SessionField(sessionID) + "\tfrom=" + LogFile::Field(from) + "\tto=" + LogFile::Field(to));
}

void HostUserReport::Transfer(const Core::Types::Transfer::TransferData& transfer,
                              const std::vector<Core::Types::IO::AbsoluteFileInformationWithResumeOffset>& files,
                              const std::string& remoteAddress)
{
    // First: once the user report shows the transfer's end, the transfer
    // report shows it too.
    if (transferReport_ != nullptr)
        transferReport_->WriteTransferEnd(transfer);
    const UserOperation operation = transfer.GetDirection() == Core::Common::Channel::DataTransferDirection::Download
                                        ? UserOperation::Download
                                        : UserOperation::Upload;
    const bool completed = transfer.GetTransferState() == Core::Common::Channel::TransferState::Completed;
    // Any state but Completed counts as aborted, with the fault text after the colon.
    const std::string message = completed ? "completed" : "aborted: " + transfer.GetFaultString();
    std::vector<Report::UserReportLogItem> items;
    // A transfer of 250 files keeps the first 100 as items, while "files=" in the line still says
    // 250.
    for (std::size_t index = 0; index < files.size() && index < MostItems; ++index) {
        const Core::Types::IO::AbsoluteFileInformation& file = files[index].fileInformation;
        items.emplace_back(shares_.DescribePath(file.GetPath().string()),
                           static_cast<std::uint32_t>(file.IsDirectory() ? UserReportItemType::Folder
                                                                         : UserReportItemType::File),
                           file.GetSize(), boost::none);
    }
    // MakeRecord takes no transfer figures, so the record is built here; "from" and "to" stay
    // empty, and the paths are in the items.
    Add(Report::UserReportLogRecord(DateTimeOffset::Now(), HostOfRemoteAddress(remoteAddress),
                                    transfer.GetUserName(), static_cast<std::uint32_t>(operation),
                                    transfer.GetTransferName(), transfer.GetStartTime(), transfer.GetDuration(),
                                    transfer.GetBytesToOrFromDisk(), std::string(), std::string(), message,
                                    std::move(items)),
        SessionField(transfer.GetSessionID()) + "\ttransfer=" + transfer.GetTransferID().ToString() +
            "\tfiles=" + std::to_string(files.size()) + "\tbytes=" +
            std::to_string(transfer.GetBytesToOrFromDisk()) + "\tseconds=" +
            std::to_string(transfer.GetDuration()) + "\t" + LogFile::Field(message));
}

std::vector<Report::UserReportLogRecord> HostUserReport::GetUserReportLogInformation(
    const Report::UserReportLogQuery& query, std::int32_t& totalNumberOfRecords)
{
    // The page is a copy, so the caller can use it after the lock is gone. Add waits while the
    // rows are scanned.
    Pal::Threading::LockGuard lock(mutex_);
    return SelectUserReportRecords(records_, query, totalNumberOfRecords);
}

std::string HostUserReport::GetServerLogInformation()
{
    // Needs no lock here, as it does not touch the deque.
    return serverLog_.Tail(ServerLogTail);
}

} // namespace Veltrane::Applications::ServerHost
