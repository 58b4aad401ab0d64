/*
 * Answers the requests that start, finish, cancel and slow down transfers. An upload is settled in
 * one request: its paths and sizes are checked, its part files claimed, and the transfer started.
 * A download takes three: part 1 builds and checks the file list and leaves it with the session
 * manager, part 2 takes that list and starts the transfer, and part 3 reports the outcome the
 * client saw. The session ID ties these steps together, so the parts must come in this order
 * within one session.
 */
#include "core/server/request_handlers.h"

#include "core/common/filer/file_information_lists.h"
#include "core/common/rpc/protocol/control/transfer_messages.h"
#include "core/server/absolute_mount_points.h"
#include "core/server/access_checks.h"
#include "core/server/share_paths.h"
#include "core/types/io/part_file.h"
#include "core/types/io/resume_data.h"
#include "core/types/io/space_to_receive.h"
#include "core/types/io/storable_name.h"
#include "pal/diagnostics/exception.h"
#include "pal/io/file_operations.h"
#include "pal/io/tree_lookup.h"

#include <utility>

namespace Veltrane::Core::Server::Handlers {

namespace Control = Common::Rpc::Protocol::Control;
using Types::Identifiers::TransferID;

namespace {

// Claims the part file of each file in an upload for the session. Both lists must be in the same
// order: entry i of one gives the absolute path, entry i of the other the path the client sent.
// The caller keeps the returned handle in the transfer record, so that it outlives the request.
std::shared_ptr<const void> ClaimPartFiles(
    State& state, const Types::Identifiers::SessionID& sessionID,
    const std::vector<Types::IO::RelativeFileInformation>& relative,
    const std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset>& absolute)
{
    std::vector<Transfer::ReceivingClaims::File> parts;
    parts.reserve(absolute.size());
    // Bounded by both sizes, so a shorter list is never read past its end.
    for (std::size_t i = 0; i < absolute.size() && i < relative.size(); ++i) {
        // A directory has no part file to claim. Skipping it does not disturb the pairing, as the
        // index still advances in both lists.
        if (absolute[i].fileInformation.IsDirectory())
            continue;
        parts.push_back({Types::IO::PartFile::AddSuffix(absolute[i].fileInformation.GetPath().string()),
                         relative[i].GetPath()});
    }
    // All files go in one call, so the upload gets a single handle for the whole list.
    return state.receivingClaims.Take(sessionID, parts);
}

// Checks an upload, starts it and returns its ID. The resume data goes out through the pointer,
// which must not be null, so that the client learns where to continue each file. The order
// matters: a failed check throws before anything is claimed, reported or started.
TransferID PerformUploadRequest(State& state, const Arguments& arguments, const Control::UploadRequest& request,
                                const boost::optional<Types::Network::BandwidthBitsPerSecond>& bandwidth,
                                std::vector<Types::IO::ResumeData>* resumeData)
{
    const Common::User::UserAccountData& account = arguments.userAccountData;
    CheckUserReadAccess(account);
    // The share to use depends on the account as well as on the request, so later steps use this
    // value and not request.mountPoint.
    const std::string share = EffectiveShare(account, request.mountPoint);
    const std::string root = GetShareRoot(state.callbacks, share);
    // Nothing may be written outside the share: neither a file nor its part
    // file, through ".." or through a link planted in the share. Nor a name
    // that the share could not give back. Each folder on the way is resolved
    // once for the whole list.
    Pal::IO::TreeLookup lookup(root);
    // The whole list is checked before the disk is searched for resume data, so one bad path
    // refuses the upload.
    for (const Types::IO::RelativeFileInformation& file : request.fileInformations) {
        CheckFileInsideShare(lookup, root, file.GetPath());
        Types::IO::CheckStorableName(file.GetPath());
    }
    *resumeData = Types::IO::CollectResumeData(root, request.fileInformations);
    // The original list stays as it was, since the claim below still needs its relative paths.
    const auto resumed = Types::IO::ApplyResumeData(request.fileInformations, *resumeData);
    // Declared sizes are the client's word: what cannot be stored is
    // refused before a transfer, and so a plan, exists for it.
    Types::IO::CheckSpaceToReceive("share '" + share + "'", Types::IO::BytesToReceive(resumed),
                                   GetShareCapacity(state.callbacks, share, false).GetFree());
    auto files = Common::Filer::MakeAbsoluteFileInformationsWithResumeOffset(root, resumed);
    // Claimed before the answer: of two uploads to one file accepted
    // together, the later hears at once which file is taken.
    std::shared_ptr<const void> claim;
    // A simulated upload keeps an empty handle, and is not written to the report as started
    // either.
    if (!request.isSimulated)
        claim = ClaimPartFiles(state, arguments.sessionID, request.fileInformations, files);

    const TransferID transferID = TransferID::NewID();
    auto processor = state.GetSegmentProcessor(share, request.isSimulated);
    // Has to come before files is moved into the record. The false marks an upload; part 2 of a
    // download passes true.
    if (!request.isSimulated)
        state.reports.WriteTransferStart(transferID, false, files, share);

    Transfer::ServerTransferRecord record;
    record.sessionID = arguments.sessionID;
    record.transferID = transferID;
    record.transferName = request.transferName;
    record.sourceLabel = request.sourceLabel;
    record.destinationLabel = request.destinationLabel;
    record.channelType = request.channelType;
    record.direction = Common::Channel::DataTransferDirection::Upload;
    // Set for uploads alone, as only they create files on the server; the owner is looked up from
    // the account's name.
    record.fileOwner = state.callbacks.UserManagement().GetFileOwner(account.GetUserName());
    record.socketBufferSize = static_cast<std::uint32_t>(request.socketBufferSize);
    record.isSimulated = request.isSimulated;
    record.bandwidth = bandwidth;
    record.files = std::move(files);
    record.segmentProcessor = std::move(processor);
    // Moves the handle into the record, so that it stays held after this function returns. Until
    // then an exception drops it with the local variable.
    record.receivingClaim = std::move(claim);
    // The record is given away here, which is why the ID is returned from its own variable.
    state.sessionManager.StartTransfer(std::move(record));
    return transferID;
}

} // namespace

std::string HandleUpload(State& state, const Arguments& arguments)
{
    const auto request = Control::ReadUploadRequest(&arguments.request);
    // Worked out once from the account's maximum and the client's proposal, so that the transfer
    // record and the answer carry the same limit.
    const auto bandwidth = state.GetEffectiveUploadBandwidth(
        arguments.userAccountData.GetUploadDownloadLimits().GetUploadMaximum(), request->proposedBandwidthLimit);
    Control::UploadResponse response;
    Control::SetResponseHeader(*request, response);
    // Fills two fields of the response: the ID by its return value, the resume list through the
    // pointer.
    response.transferID = PerformUploadRequest(state, arguments, *request, bandwidth, &response.resumeDataList);
    response.negotiatedBandwidthLimit = bandwidth;
    return Control::WriteUploadResponse(response);
}

// Turns the requested paths into the full list of files, checks it and keeps it for part 2. The
// client gets the relative paths, while the absolute ones stay on the server.
std::string HandleDownloadPart1(State& state, const Arguments& arguments)
{
    const auto request = Control::ReadDownloadPart1Request(&arguments.request);
    const std::string share = EffectiveShare(arguments.userAccountData, request->mountPoint);
    // The paths are still the client's text here, so each is checked before the host resolves it
    // within the share.
    for (const std::string& path : request->paths)
        CheckRelativePath(path);
    const std::vector<std::string> sources = state.callbacks.DiskOperations().GetAbsolutePaths(share, request->paths);
    // Filled side by side: entry i of both lists is the same file or folder, which the check for
    // unreadable entries relies on.
    std::vector<Types::IO::AbsoluteFileInformation> absolute;
    std::vector<Types::IO::RelativeFileInformation> relative;
    // Folders are always sent whole, but for their symbolic links: the
    // listings leave those out, so a download does too.
    Common::Filer::BuildFileInformationList(sources, "", true, absolute, relative,
                                            Common::Filer::SymbolicLinks::LeaveOut);
    if (absolute.empty())
        Pal::ThrowRuntimeException("Must specify at least one file or directory to transfer.");
    // Nothing outside the share is read, also not through a planted link.
    // Each folder on the way is resolved once for the whole list.
    const std::string root = GetShareRoot(state.callbacks, share);
    Pal::IO::TreeLookup lookup(root);
    // Checks the expanded list rather than the requested paths, because an entry found deeper in a
    // folder has not been looked at yet.
    for (const Types::IO::AbsoluteFileInformation& file : absolute)
        CheckInsideShare(lookup, root, file.GetPath());
    // Nor is anything left out in silence: a folder the server may not
    // open would go as an empty one, a file it may not read would fail the
    // transfer half way without a word of which.
    for (std::size_t i = 0; i < absolute.size(); ++i) {
        // The first entry with a reason ends the request, and the error names it by its relative
        // path, not by its place on the server.
        const std::string why = Pal::IO::FileSystem::WhyUnreadable(absolute[i].GetPath());
        if (!why.empty())
            throw Types::IO::UnreadableEntry(relative[i].GetPath(), absolute[i].IsDirectory(), why);
    }
    // Comes after all the checks, so a refused request does not store its list.
    state.sessionManager.SetPendingDownloadFiles(arguments.sessionID, std::move(absolute));

    Control::DownloadPart1Response response;
    Control::SetResponseHeader(*request, response);
    response.fileInformations = std::move(relative);
    return Control::WriteDownloadPart1Response(response);
}

// Starts the download prepared by part 1, which must have run in the same session.
std::string HandleDownloadPart2(State& state, const Arguments& arguments)
{
    const auto request = Control::ReadDownloadPart2Request(&arguments.request);
    const auto bandwidth = state.GetEffectiveDownloadBandwidth(
        arguments.userAccountData.GetUploadDownloadLimits().GetDownloadMaximum(), request->proposedBandwidthLimit);
    const std::string share = EffectiveShare(arguments.userAccountData, request->mountPoint);
    // The host checks the share's folder again: it may lead elsewhere now
    // than when the list was built.
    GetShareRoot(state.callbacks, share);
    // The files come from the list that part 1 stored; the request adds the resume data, by which
    // the client says what it already has.
    auto files = Types::IO::ApplyResumeData(state.sessionManager.TakePendingDownloadFiles(arguments.sessionID),
                                            request->resumeDataList);
    const TransferID transferID = TransferID::NewID();
    auto processor = state.GetSegmentProcessor(share, request->isSimulated);
    if (!request->isSimulated)
        state.reports.WriteTransferStart(transferID, true, files, share);

    // Sets neither a file owner nor a claim, as a download writes no files into the share.
    Transfer::ServerTransferRecord record;
    record.sessionID = arguments.sessionID;
    record.transferID = transferID;
    record.transferName = request->transferName;
    record.sourceLabel = request->sourceLabel;
    record.destinationLabel = request->destinationLabel;
    record.channelType = request->channelType;
    record.direction = Common::Channel::DataTransferDirection::Download;
    record.socketBufferSize = static_cast<std::uint32_t>(request->socketBufferSize);
    record.isSimulated = request->isSimulated;
    record.bandwidth = bandwidth;
    record.files = std::move(files);
    record.segmentProcessor = std::move(processor);
    state.sessionManager.StartTransfer(std::move(record));

    Control::DownloadPart2Response response;
    Control::SetResponseHeader(*request, response);
    response.transferID = transferID;
    response.negotiatedBandwidthLimit = bandwidth;
    return Control::WriteDownloadPart2Response(response);
}

// Takes the client's account of a finished download and passes it on as a report; no transfer is
// started or stopped here.
std::string HandleDownloadPart3(State& state, const Arguments& arguments)
{
    const auto request = Control::ReadDownloadPart3Request(&arguments.request);
    // The session and the user name come from the server's own arguments, the state, times, byte
    // count and fault text from the request.
    const Types::Transfer::TransferData transfer(
        arguments.sessionID, arguments.userAccountData.GetUserName(), request->transferID, request->transferName,
        Common::Channel::DataTransferDirection::Download, static_cast<std::uint32_t>(request->transferState),
        request->startTime, request->duration, request->bytesToOrFromDisk, request->faultString);
    // The session manager supplies the file entries, so the client sends just a number and not the
    // names.
    const auto files = state.sessionManager.GetFileEntries(arguments.sessionID, request->numberOfFilesDownloaded);
    state.reports.ReportTransfer(transfer, files, arguments.remoteEndPointAddress);

    Control::DownloadPart3Response response;
    Control::SetResponseHeader(*request, response);
    return Control::WriteDownloadPart3Response(response);
}

std::string HandleCancelTransfer(State& state, const Arguments& arguments)
{
    const auto request = Control::ReadCancelTransferRequest(&arguments.request);
    // The session goes along with the transfer ID, and is taken from the arguments and not from
    // the request.
    state.sessionManager.CancelTransfer(arguments.sessionID, request->transferID);
    Control::CancelTransferResponse response;
    Control::SetResponseHeader(*request, response);
    return Control::WriteCancelTransferResponse(response);
}

std::string HandleSetDynamicBandwidth(State& state, const Arguments& arguments)
{
    const auto request = Control::ReadSetDynamicBandwidthRequest(&arguments.request);
    // Names no transfer: the limit is set for the session as a whole.
    state.sessionManager.SetBandwidthLimit(arguments.sessionID, request->bandwidthLimit);
    Control::SetDynamicBandwidthResponse response;
    Control::SetResponseHeader(*request, response);
    return Control::WriteSetDynamicBandwidthResponse(response);
}

} // namespace Veltrane::Core::Server::Handlers
