#pragma once

#include "apps/server-host/host_transfer_report.h"
#include "apps/server-host/log_file.h"
#include "apps/server-host/share_store.h"
#include "core/server/server_user_report_callback.h"
#include "pal/threading/annotated_mutex.h"

#include <deque>

namespace Veltrane::Applications::ServerHost {

// The kinds of user report rows (`clientOperation`).
enum class UserOperation : std::uint32_t {
    Login = 1,
    Logout = 2,
    LoginFailure = 3,
    CreateDirectory = 4,
    Remove = 5,
    Rename = 6,
    Upload = 7,
    Download = 8,
};
// The kinds of the items of a row.
enum class UserReportItemType : std::uint32_t { File = 0, Folder = 1 };

// The rows of the query's period (its local dates, both ends included)
// and, when it names one, of its user (without regard to case), oldest
// first: the page from the first position asked for, at most the number
// asked for. total receives how many rows matched.
std::vector<Core::Types::Report::UserReportLogRecord> SelectUserReportRecords(
    const std::deque<Core::Types::Report::UserReportLogRecord>& records,
    const Core::Types::Report::UserReportLogQuery& query, std::int32_t& total);

// The user report: each event becomes a line of the user report log and a
// row kept in memory for the administrators' queries, the latest rows up
// to the capacity. Paths appear relative to their share. The server log
// query answers the end of the server log. A transfer's end goes to the
// transfer report too, when one is given. Safe for concurrent calls.
class HostUserReport : public Core::Server::IServerUserReportCallback {
public:
    static constexpr std::size_t DefaultCapacity = 10000;
    // At most this many items per row (the files of a transfer).
    static constexpr std::size_t MostItems = 100;
    // The server log query answers at most this much.
    static constexpr std::size_t ServerLogTail = 256 * 1024;

    HostUserReport(LogFile& userLog, const LogFile& serverLog, const ShareStore& shares,
                   std::size_t capacity = DefaultCapacity, HostTransferReport* transferReport = nullptr);

    void LoginSuccess(const std::string& userName, const Core::Types::Identifiers::SessionID& sessionID,
                      const std::string& remoteAddress) override;
    void LoginDone(const std::string& userName, const Core::Types::Identifiers::SessionID& sessionID,
                   const std::string& remoteAddress) override;
    void LoginFailure(const std::string& userName, const std::string& remoteAddress,
                      const std::string& reason) override;
    void CreateMountDirectory(const std::string& absolutePath, const std::string& userName,
                              const Core::Types::Identifiers::SessionID& sessionID,
                              const std::string& remoteAddress) override;
    void RemoveFileOrDirectory(const Core::Types::IO::AbsoluteFileInformation& item, const std::string& userName,
                               const Core::Types::Identifiers::SessionID& sessionID,
                               const std::string& remoteAddress) override;
    void RenameFileOrDirectory(const std::string& userName, const Core::Types::Identifiers::SessionID& sessionID,
                               const std::string& remoteAddress, const std::string& fromAbsolutePath,
                               const std::string& toAbsolutePath) override;
    void Transfer(const Core::Types::Transfer::TransferData& transfer,
                  const std::vector<Core::Types::IO::AbsoluteFileInformationWithResumeOffset>& files,
                  const std::string& remoteAddress) override;
    std::vector<Core::Types::Report::UserReportLogRecord> GetUserReportLogInformation(
        const Core::Types::Report::UserReportLogQuery& query, std::int32_t& totalNumberOfRecords) override;
    std::string GetServerLogInformation() override;

private:
    // Keeps the row and logs it with the extra fields of its line.
    void Add(Core::Types::Report::UserReportLogRecord&& record, const std::string& details);

    LogFile& userLog_;
    const LogFile& serverLog_;
    const ShareStore& shares_;
    const std::size_t capacity_;
    HostTransferReport* const transferReport_;
    mutable Pal::Threading::Mutex mutex_;
    std::deque<Core::Types::Report::UserReportLogRecord> records_ GUARDED_BY(mutex_); // oldest first
};

} // namespace Veltrane::Applications::ServerHost
