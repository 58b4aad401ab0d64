#pragma once

#include "core/server/server_callbacks.h"

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

namespace Veltrane::Core::Server {

// The writes to the host's two reports. The transfer report is written only
// when ShouldWriteTransferReport says so. Writes whose failure must stop
// the caller throw a Pal::RuntimeException naming the write followed by the
// host's message; the login events and the removal and rename records trace
// their failure at level 3 and return, so logins and changes never fail
// because of their report.
class ServerReports {
public:
    explicit ServerReports(const ServerCallbacks& callbacks) : callbacks_(callbacks) {}

    void WriteTransferReportRestartBanner() const;
    void WriteTransferStart(const Types::Identifiers::TransferID& transferID, bool isDownload,
                            const std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset>& files,
                            const std::string& share) const;
    void WriteTransferReport(const Types::Identifiers::TransferID& transferID, Types::Transfer::FileEnd end,
                             const boost::filesystem::path& path) const;

    void ReportLoginSuccess(const std::string& userName, const Types::Identifiers::SessionID& sessionID,
                            const std::string& remoteAddress) const;
    void ReportLoginFailure(const std::string& userName, const std::string& remoteAddress,
                            const std::string& reason) const;
    void ReportLoginDone(const std::string& userName, const Types::Identifiers::SessionID& sessionID,
                         const std::string& remoteAddress) const;
    // The absolute path reported is the share name joined with the
    // relative path.
    void ReportCreateMountDirectory(const std::string& userName, const Types::Identifiers::SessionID& sessionID,
                                    const std::string& remoteAddress, const std::string& share,
                                    const std::string& relativePath) const;
    void ReportRemoveFileOrDirectory(const std::string& userName, const Types::Identifiers::SessionID& sessionID,
                                     const std::string& remoteAddress,
                                     const Types::IO::AbsoluteFileInformation& item) const;
    void ReportRenameFileOrDirectory(const std::string& userName, const Types::Identifiers::SessionID& sessionID,
                                     const std::string& remoteAddress, const std::string& fromPath,
                                     const std::string& toPath) const;
    void ReportTransfer(const Types::Transfer::TransferData& transfer,
                        const std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset>& files,
                        const std::string& remoteAddress) const;

private:
    const ServerCallbacks& callbacks_;
};

} // namespace Veltrane::Core::Server
