/*
 * Hands the server's events to the host's two reports and decides what a failed write does to the
 * caller. Each method puts its host call into a lambda and passes it to one of two wrappers: one
 * turns a failure into an exception with a prefix, the other swallows it after an optional trace.
 * The report object is fetched inside the lambda too, so a failure to get it counts as a failed
 * write. Nothing is kept between calls but the reference to the callbacks, which must outlive this
 * object.
 */
#include "core/server/server_reports.h"

#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/io/path.h"
#include "pal/text/peer_text.h"

#include <exception>

namespace Veltrane::Core::Server {

namespace {

// A write whose failure stops the caller: the failure leaves as a
// Pal::RuntimeException whose text starts with the prefix.
template <typename Write>
void WriteOrThrow(const char* prefix, Write&& write)
{
    // Exceptions derived from std::exception get the prefix; anything else passes through
    // unchanged.
    try {
        write();
    } catch (const std::exception& failure) {
        auto m = Pal::MessageStream();
        // With the prefix "Failed to write transfer report: " and a failure text of "disk full",
        // the caller gets "Failed to write transfer report: disk full".
        m << prefix << failure.what();
        Pal::ThrowRuntimeException(m);
    }
}

// A write whose failure is only traced: with the message when a prefix is
// given, otherwise the fixed text alone.
template <typename Write>
void WriteOrTrace(const char* text, bool withMessage, Write&& write)
{
    // An exception not derived from std::exception still reaches the caller.
    try {
        write();
    } catch (const std::exception& failure) {
        // The level is tested first so that no text is built when it is not traced. The host's
        // message is escaped because it can quote names or paths that came from a peer.
        if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Info))
            Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Info,
                withMessage ? std::string(text) + Pal::PeerText::Escape(failure.what()) : std::string(text));
    }
}

} // namespace

void ServerReports::WriteTransferReportRestartBanner() const
{
    // Asked again at each call and outside the wrapper: an exception from the question itself
    // leaves without the prefix.
    if (!callbacks_.ShouldWriteTransferReport())
        return;
    WriteOrThrow("Failed to write restart bannder to the transfer report: ",
                 [&] { callbacks_.TransferReport().WriteRestartBanner(); });
}

void ServerReports::WriteTransferStart(const Types::Identifiers::TransferID& transferID, bool isDownload,
                                       const std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset>& files,
                                       const std::string& share) const
{
    if (!callbacks_.ShouldWriteTransferReport())
        return;
    // Capturing by reference is enough, because the wrapper runs the lambda before it returns.
    WriteOrThrow("Failed to write transfer start to the transfer report: ", [&] {
        callbacks_.TransferReport().WriteTransferStart(transferID, isDownload, files, share);
    });
}

void ServerReports::WriteTransferReport(const Types::Identifiers::TransferID& transferID, Types::Transfer::FileEnd end,
                                        const boost::filesystem::path& path) const
{
    if (!callbacks_.ShouldWriteTransferReport())
        return;
    WriteOrThrow("Failed to write transfer report: ",
                 [&] { callbacks_.TransferReport().WriteFileCompleted(transferID, end, path); });
}

void ServerReports::ReportLoginSuccess(const std::string& userName, const Types::Identifiers::SessionID& sessionID,
                                       const std::string& remoteAddress) const
{
    // False keeps the host's message out of the trace; the fixed text stands alone.
    WriteOrTrace("Failed to report 'login success' to the user report", false,
                 [&] { callbacks_.UserReport().LoginSuccess(userName, sessionID, remoteAddress); });
}

void ServerReports::ReportLoginFailure(const std::string& userName, const std::string& remoteAddress,
                                       const std::string& reason) const
{
    WriteOrTrace("Failed to report 'login failure' to the user report", false,
                 [&] { callbacks_.UserReport().LoginFailure(userName, remoteAddress, reason); });
}

void ServerReports::ReportLoginDone(const std::string& userName, const Types::Identifiers::SessionID& sessionID,
                                    const std::string& remoteAddress) const
{
    WriteOrTrace("Failed to report 'login done' to the user report", false,
                 [&] { callbacks_.UserReport().LoginDone(userName, sessionID, remoteAddress); });
}

void ServerReports::ReportCreateMountDirectory(const std::string& userName,
                                               const Types::Identifiers::SessionID& sessionID,
                                               const std::string& remoteAddress, const std::string& share,
                                               const std::string& relativePath) const
{
    // The path is joined inside the wrapper, so a failure to join it gets the prefix as well.
    WriteOrThrow("Failed to write user report for create mount directory: ", [&] {
        callbacks_.UserReport().CreateMountDirectory(Pal::IO::Path::Combine(share, relativePath), userName,
                                                     sessionID, remoteAddress);
    });
}

void ServerReports::ReportRemoveFileOrDirectory(const std::string& userName,
                                                const Types::Identifiers::SessionID& sessionID,
                                                const std::string& remoteAddress,
                                                const Types::IO::AbsoluteFileInformation& item) const
{
    // True appends the host's message to the text. The caller is not told, so a lost record shows
    // only in the trace.
    WriteOrTrace("Failed to write user report for remove file or directory: ", true,
                 [&] { callbacks_.UserReport().RemoveFileOrDirectory(item, userName, sessionID, remoteAddress); });
}

void ServerReports::ReportRenameFileOrDirectory(const std::string& userName,
                                                const Types::Identifiers::SessionID& sessionID,
                                                const std::string& remoteAddress, const std::string& fromPath,
                                                const std::string& toPath) const
{
    WriteOrTrace("Failed to write user report for rename file or directory: ", true, [&] {
        callbacks_.UserReport().RenameFileOrDirectory(userName, sessionID, remoteAddress, fromPath, toPath);
    });
}

void ServerReports::ReportTransfer(const Types::Transfer::TransferData& transfer,
                                   const std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset>& files,
                                   const std::string& remoteAddress) const
{
    // The host is not asked first, unlike for the transfer report: this record is attempted on
    // every call.
    WriteOrThrow("Failed to write user report for transfer: ",
                 [&] { callbacks_.UserReport().Transfer(transfer, files, remoteAddress); });
}

} // namespace Veltrane::Core::Server
