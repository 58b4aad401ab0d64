/*
 * Declares the pure virtual interface through which the server tells its host what users did and
 * reads the two logs back. The reporting methods return nothing, so a host cannot refuse an action
 * through them. Except for a failed login, they carry the session, either as a parameter or inside
 * the transfer data.
 */
#pragma once

#include "core/types/identifiers.h"
#include "core/types/io/absolute_file_information.h"
#include "core/types/io/absolute_file_information_with_resume_offset.h"
#include "core/types/report/user_report_log_query.h"
#include "core/types/report/user_report_log_record.h"
#include "core/types/transfer/transfer_data.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Veltrane::Core::Server {

// The host's user report: logins, changes to files and finished transfers,
// and the two logs administrators read. The remote address is the client's
// "host:port". Owned by the host; safe for concurrent calls.
class IServerUserReportCallback {
public:
    // Lets an implementation be destroyed properly through a pointer to this interface.
    virtual ~IServerUserReportCallback() = default;

    virtual void LoginSuccess(const std::string& userName, const Types::Identifiers::SessionID& sessionID,
                              const std::string& remoteAddress) = 0;
    virtual void LoginDone(const std::string& userName, const Types::Identifiers::SessionID& sessionID,
                           const std::string& remoteAddress) = 0;
    // Takes no session ID, unlike the other two login events; the reason is passed as text.
    virtual void LoginFailure(const std::string& userName, const std::string& remoteAddress,
                              const std::string& reason) = 0;
    virtual void CreateMountDirectory(const std::string& absolutePath, const std::string& userName,
                                      const Types::Identifiers::SessionID& sessionID,
                                      const std::string& remoteAddress) = 0;
    // The item is passed as file information rather than as a bare path, so the report can tell a
    // directory from a file.
    virtual void RemoveFileOrDirectory(const Types::IO::AbsoluteFileInformation& item, const std::string& userName,
                                       const Types::Identifiers::SessionID& sessionID,
                                       const std::string& remoteAddress) = 0;
    // The user's details come before the paths here, unlike in CreateMountDirectory, and the old
    // path before the new one. Four of the arguments are plain strings, so swapped ones still
    // compile.
    virtual void RenameFileOrDirectory(const std::string& userName, const Types::Identifiers::SessionID& sessionID,
                                       const std::string& remoteAddress, const std::string& fromAbsolutePath,
                                       const std::string& toAbsolutePath) = 0;
    // The user and the session have no parameters of their own, as they travel inside the transfer
    // data.
    virtual void Transfer(const Types::Transfer::TransferData& transfer,
                          const std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset>& files,
                          const std::string& remoteAddress) = 0;
    // The rows matching the query (one page of them) and their total count.
    virtual std::vector<Types::Report::UserReportLogRecord> GetUserReportLogInformation(
        const Types::Report::UserReportLogQuery& query, std::int32_t& totalNumberOfRecords) = 0;
    // Takes no query, so a caller gets one string and cannot ask for a page or a filter.
    virtual std::string GetServerLogInformation() = 0;
};

} // namespace Veltrane::Core::Server
