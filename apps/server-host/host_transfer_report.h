#pragma once

#include "apps/server-host/log_file.h"
#include "core/server/server_transfer_report_callback.h"
#include "core/types/transfer/transfer_data.h"

#include <memory>

namespace Veltrane::Applications::ServerHost {

// The transfer report: one line of the transfer report log for each
// restart of the server, each transfer set up and each finished file, and
// "file unfinished" for each file of an upload that ended aborted without
// a line for that file. Safe for concurrent calls.
class HostTransferReport : public Core::Server::IServerTransferReportCallback {
public:
    // The uploads whose files are followed until their end, at most this
    // many, whose paths hold at most so many bytes: an upload that never
    // runs is forgotten once enough have started after it.
    static constexpr std::size_t MostFollowedUploads = 4096;
    static constexpr std::size_t MostFollowedPathBytes = 64 * 1024 * 1024;

    explicit HostTransferReport(LogFile& log);
    ~HostTransferReport() override;

    void WriteRestartBanner() override;
    void WriteTransferStart(const Core::Types::Identifiers::TransferID& transferID, bool isDownload,
                            const std::vector<Core::Types::IO::AbsoluteFileInformationWithResumeOffset>& files,
                            const std::string& share) override;
    void WriteFileCompleted(const Core::Types::Identifiers::TransferID& transferID, Core::Types::Transfer::FileEnd end,
                            const boost::filesystem::path& path) override;
    // A transfer's end, as the user report hears of it: each file of an
    // upload whose start was written, that ended other than completed and
    // that no line reported, is reported unfinished (Ctrl-C of the client,
    // a source cut short, a full disk). Its part file stays, for the upload
    // to resume.
    void WriteTransferEnd(const Core::Types::Transfer::TransferData& transfer);

private:
    struct Impl;
    const std::unique_ptr<Impl> impl_;
};

} // namespace Veltrane::Applications::ServerHost
