#pragma once

#include "core/types/identifiers.h"
#include "core/types/io/absolute_file_information_with_resume_offset.h"
#include "core/types/transfer/file_end.h"

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

namespace Veltrane::Core::Server {

// The host's transfer report: restarts, transfer starts and finished files.
// Owned by the host; safe for concurrent calls (disk threads write too).
class IServerTransferReportCallback {
public:
    virtual ~IServerTransferReportCallback() = default;

    virtual void WriteRestartBanner() = 0;
    virtual void WriteTransferStart(const Types::Identifiers::TransferID& transferID, bool isDownload,
                                    const std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset>& files,
                                    const std::string& share) = 0;
    // A file's part in a transfer ended: received and completed, sent, or
    // received but closed before its last byte arrived.
    virtual void WriteFileCompleted(const Types::Identifiers::TransferID& transferID, Types::Transfer::FileEnd end,
                                    const boost::filesystem::path& path) = 0;
};

} // namespace Veltrane::Core::Server
