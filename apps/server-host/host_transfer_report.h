#pragma once

#include "apps/server-host/log_file.h"
#include "core/server/server_transfer_report_callback.h"

namespace Veltrane::Applications::ServerHost {

// The transfer report: one line of the transfer report log for each
// restart of the server, each transfer set up and each finished file.
// Safe for concurrent calls.
class HostTransferReport : public Core::Server::IServerTransferReportCallback {
public:
    explicit HostTransferReport(LogFile& log);

    void WriteRestartBanner() override;
    void WriteTransferStart(const Core::Types::Identifiers::TransferID& transferID, bool isDownload,
                            const std::vector<Core::Types::IO::AbsoluteFileInformationWithResumeOffset>& files,
                            const std::string& share) override;
    void WriteFileCompleted(const Core::Types::Identifiers::TransferID& transferID, Core::Types::Transfer::FileEnd end,
                            const boost::filesystem::path& path) override;

private:
    LogFile& log_;
};

} // namespace Veltrane::Applications::ServerHost
