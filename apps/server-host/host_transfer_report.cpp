#include "apps/server-host/host_transfer_report.h"

namespace Veltrane::Applications::ServerHost {

HostTransferReport::HostTransferReport(LogFile& log) : log_(log)
{
}

void HostTransferReport::WriteRestartBanner()
{
    log_.Append(LogFile::Now() + "\tserver started");
}

void HostTransferReport::WriteTransferStart(
    const Core::Types::Identifiers::TransferID& transferID, bool isDownload,
    const std::vector<Core::Types::IO::AbsoluteFileInformationWithResumeOffset>& files, const std::string& share)
{
    std::int64_t bytes = 0;
    for (const auto& file : files)
        bytes += file.fileInformation.GetSize() - file.resumeOffset;
    log_.Append(LogFile::Now() + "\t" + (isDownload ? "download" : "upload") + "\ttransfer=" + transferID.ToString() +
                "\tshare=" + LogFile::Field(share) + "\tfiles=" + std::to_string(files.size()) +
                "\tbytes=" + std::to_string(bytes));
}

namespace {

const char* FileEndText(Core::Types::Transfer::FileEnd end)
{
    switch (end) {
    case Core::Types::Transfer::FileEnd::Completed:
        return "file done";
    case Core::Types::Transfer::FileEnd::Sent:
        return "file sent";
    case Core::Types::Transfer::FileEnd::Unfinished:
        break;
    }
    return "file unfinished";
}

} // namespace

void HostTransferReport::WriteFileCompleted(const Core::Types::Identifiers::TransferID& transferID,
                                            Core::Types::Transfer::FileEnd end, const boost::filesystem::path& path)
{
    log_.Append(LogFile::Now() + "\t" + FileEndText(end) +
                "\ttransfer=" + transferID.ToString() + "\tpath=" + LogFile::Field(path.string()));
}

} // namespace Veltrane::Applications::ServerHost
