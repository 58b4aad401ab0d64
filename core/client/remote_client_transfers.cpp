// The transfer operations of the remote client: upload, download, the
// report of a finished download, cancel and bandwidth.

#include "core/client/remote_client.h"

#include "core/client/named_refusals.h"
#include "core/client/remote_client_impl.h"
#include "core/common/channel/transfer_status_record.h"
#include "core/common/filer/file_information_lists.h"
#include "core/common/rpc/protocol/control/transfer_messages.h"
#include "core/common/weak_lock.h"
#include "core/types/exceptions/user_exception.h"
#include "core/types/io/part_file_in_use.h"
#include "core/types/io/resume_data.h"
#include "core/types/io/space_to_receive.h"
#include "core/types/io/storable_name.h"
#include "core/types/transfer/transfer_data.h"
#include "pal/diagnostics/trace.h"
#include "pal/io/mount_points.h"

#include <utility>

namespace Veltrane::Core::Client {

namespace Control = Common::Rpc::Protocol::Control;
using Types::Identifiers::TransferSessionIDs;

namespace {

// Both bounds are themselves allowed: SetUdpMtu takes 1024 and 9000 and refuses 1023 and 9001.
constexpr std::int32_t SmallestUdpMtu = 1024;
constexpr std::int32_t LargestUdpMtu = 9000;

// The end of a download: the server asked to hear how it went.
void FinishTransfer(const std::weak_ptr<RemoteClient::Impl>& weak, const Types::Transfer::TransferData& data,
                    const std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset>& files)
{
    const auto impl = Common::LockWeak(weak);
    // Uploads pass the same callback, so this is reached for them too. Only a download that is not
    // simulated, has a non-empty file list and belongs to a session that requires confirmation
    // gets past these tests.
    if (data.GetDirection() != Common::Channel::DataTransferDirection::Download || impl->dataChannel.IsSimulated() ||
        !impl->Session().downloadsRequireConfirmation || files.empty())
        return;
    Control::DownloadPart3Request request;
    request.transferID = data.GetTransferID();
    request.transferName = data.GetTransferName();
    request.transferState = static_cast<std::int32_t>(data.GetTransferState());
    request.bytesToOrFromDisk = data.GetBytesToOrFromDisk();
    request.startTime = data.GetStartTime();
    request.duration = data.GetDuration();
    request.faultString = data.GetFaultString();
    request.numberOfFilesDownloaded = static_cast<std::int32_t>(files.size());
    impl->CallIgnoringAnswer(request, &Control::WriteDownloadPart3Request);
}

// What the server accepted and this end then failed to start is cancelled
// there, so that it does not wait for a transfer that never comes. The
// local failure is what the caller hears about.
template <typename Start>
void StartAcceptedTransfer(RemoteClient::Impl& impl, const Types::Identifiers::TransferID& transferID,
                           std::uint32_t dataTransferDirection, Start&& start)
{
    try {
        start();
        RemoteClient::Impl::StartedTransfer started;
        started.transferID = transferID;
        started.dataTransferDirection = dataTransferDirection;
        // Locked only after start() has returned: start() opens the data channel and calls
        // GetUdpMtu, which locks the same mutex. A start that throws leaves startedTransfer as it
        // was.
        Pal::Threading::LockGuard lock(impl.mutex);
        impl.startedTransfer = started;
    } catch (...) {
        // The cancel has its own try block, so that a failure to send it is traced and does not
        // take the place of the first error.
        try {
            Control::CancelTransferRequest cancel;
            cancel.transferID = transferID;
            impl.CallIgnoringAnswer(cancel, &Control::WriteCancelTransferRequest);
        } catch (const std::exception& e) {
            if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning))
                Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Warning,
                    "Cancelling transfer " + transferID.ToString() + " at the server failed: " + e.what());
        }
        // With the inner handler finished, the exception being handled is again the one from the
        // outer try, so this rethrows that one and not the failed cancel.
        throw;
    }
}

// The free bytes of the volume that holds the folder, or will once it is
// made; none when the system cannot tell.
boost::optional<std::int64_t> FreeSpaceFor(const std::string& folder)
{
    // Climbs towards the root until a level gives an answer. For "/data/in/new" it asks about that
    // folder, then "/data/in", then "/data", and stops at the first that has one. An empty folder
    // starts at the current directory.
    for (boost::filesystem::path path = folder.empty() ? "." : folder; !path.empty(); path = path.parent_path()) {
        if (const auto space = Pal::IO::FileSystem::GetFreeSpace(path))
            return space->GetFree();
    }
    // With no answer at any level the space is unknown, and Download goes on without the space
    // check.
    return boost::none;
}

} // namespace

TransferSessionIDs RemoteClient::Upload(const std::string& transferName, const std::string& sourceLabel,
                                        const std::string& destinationLabel,
                                        const std::vector<boost::filesystem::path>& sources,
                                        const std::string& mountPoint, const std::string& remoteDirectory,
                                        const boost::optional<Types::Network::BandwidthBitsPerSecond>& proposedBandwidthLimit,
                                        bool recursive)
{
    Impl& impl = *impl_;
    impl.controlChannel.EnsureConnected();
    // Taken once, so that the shares, ports and version used below belong to the same moment even
    // if another thread changes the session meanwhile.
    const SessionValues session = impl.Session();
    Impl::CheckMountPoint(session, mountPoint, false);

    std::vector<std::string> sourceTexts;
    sourceTexts.reserve(sources.size());
    for (const auto& source : sources)
        sourceTexts.push_back(source.string());
    std::vector<Types::IO::AbsoluteFileInformation> absolute;
    std::vector<Types::IO::RelativeFileInformation> relative;
    // Fills both lists from the local sources before the server is asked: relative goes into the
    // request, absolute is kept for the data channel.
    Common::Filer::BuildFileInformationList(sourceTexts, remoteDirectory, recursive, absolute, relative);
    if (absolute.empty())
        Types::Exceptions::ThrowUserException(Types::Exceptions::UserErrors::NoItemToTransfer);
    // A name the server would refuse to store is refused here, naming it.
    for (const Types::IO::RelativeFileInformation& file : relative)
        Types::IO::CheckStorableName(file.GetPath());

    const Types::IO::ChannelType channelType = impl.dataChannel.GetChannelType();
    // relative is moved into the request, so its names had to be checked before this point.
    Control::UploadRequest request(boost::none, boost::none, transferName, sourceLabel, destinationLabel, mountPoint,
                                   std::move(relative), channelType, proposedBandwidthLimit, recursive,
                                   impl.dataChannel.GetSocketBufferSize(), impl.dataChannel.IsSimulated());
    const auto response = CallRaisingNamedRefusals(
        [&] { return impl.Call(request, &Control::WriteUploadRequest, &Control::ReadUploadResponse); });
    const Types::Identifiers::TransferID transferID = response->transferID;
    const Types::Identifiers::SessionID sessionID =
        impl.controlChannel.GetSessionID().value_or(Types::Identifiers::SessionID());

    StartAcceptedTransfer(impl, transferID, Common::Channel::DataTransferDirection::Upload, [&]() {
        // Done inside the guarded start because the server has already accepted the transfer: if
        // applying the resume data throws, the server is told to cancel. The server receives the
        // files of an upload, so the resume data come from its answer.
        const auto files = Types::IO::ApplyResumeData(absolute, response->resumeDataList);
        // The data channel is a member of Impl. A shared pointer in a callback stored there would
        // make Impl keep itself alive, so the callback holds a weak one.
        std::weak_ptr<Impl> weak = impl_;
        // A port the login reply did not give is passed as 0. The comparison with 6.0 is true for
        // a 5.9 server and false for 6.0 itself.
        impl.dataChannel.OpenForUpload(
            transferID, sessionID, transferName, sourceLabel, destinationLabel, channelType, files,
            response->negotiatedBandwidthLimit, static_cast<std::uint32_t>(session.tcpDataPort.value_or(0)),
            static_cast<std::uint32_t>(session.udpDataPort.value_or(0)), GetUdpMtu(), session.legacyTributaryHeader,
            session.serverVersion < Common::Rpc::MajorMinorVersion(6, 0),
            [weak](const auto& data, const auto& done, const std::string&) { FinishTransfer(weak, data, done); });
    });
    return TransferSessionIDs(transferID, sessionID);
}

TransferSessionIDs RemoteClient::Download(const std::string& transferName, const std::string& sourceLabel,
                                          const std::string& destinationLabel, const std::string& mountPoint,
                                          const std::vector<std::string>& relativeSourcePaths,
                                          const std::string& destinationDirectory,
                                          const boost::optional<Types::Network::BandwidthBitsPerSecond>& proposedBandwidthLimit,
                                          bool recursive)
{
    Impl& impl = *impl_;
    impl.controlChannel.EnsureConnected();
    if (relativeSourcePaths.empty())
        Types::Exceptions::ThrowUserException(Types::Exceptions::UserErrors::EmptySourceList);
    // The test for an empty path must come first, since front() on an empty string is undefined.
    // "docs/a" passes and "/docs/a" is refused.
    for (const auto& path : relativeSourcePaths)
        if (!path.empty() && path.front() == '/')
            Types::Exceptions::ThrowUserException(Types::Exceptions::UserErrors::PathNotRelative);
    const SessionValues session = impl.Session();
    Impl::CheckMountPoint(session, mountPoint, false);

    // A download takes two requests. This one asks for the files behind the paths; the second
    // starts the transfer, once resume data and free space have been settled here.
    Control::DownloadPart1Request listRequest;
    listRequest.mountPoint = mountPoint;
    listRequest.paths = relativeSourcePaths;
    listRequest.isRecursive = recursive;
    const std::vector<Types::IO::RelativeFileInformation> files =
        CallRaisingNamedRefusals([&] {
            return impl.Call(listRequest, &Control::WriteDownloadPart1Request, &Control::ReadDownloadPart1Response);
        })->fileInformations;
    // The server's paths are checked here, before they touch the disk.
    const std::vector<Types::IO::ResumeData> resume = Types::IO::CollectResumeData(destinationDirectory, files, Types::IO::ResumeNames::InReceivingFolder);
    // This end receives, so the resume data come from the local folder, the reverse of Upload.
    // They are used twice: applied to the list for the space check and the data channel, and sent
    // to the server in the second request.
    const auto announced = Types::IO::ApplyResumeData(files, resume);
    // The announced sizes are the server's word: a download that cannot be
    // stored is refused before the server starts it or a plan is made.
    if (const auto free = FreeSpaceFor(destinationDirectory))
        Types::IO::CheckSpaceToReceive("'" + destinationDirectory + "'", Types::IO::BytesToReceive(announced), *free);

    const Types::IO::ChannelType channelType = impl.dataChannel.GetChannelType();
    // The caller's labels are for the data channel only.
    Control::DownloadPart2Request startRequest(boost::none, boost::none, std::string(), std::string(), transferName,
                                               mountPoint, resume, channelType, proposedBandwidthLimit,
                                               impl.dataChannel.GetSocketBufferSize(), impl.dataChannel.IsSimulated());
    // The checks above throw before this call, when there is no transfer to cancel yet. Once the
    // answer is in, a failure to open the data channel goes through StartAcceptedTransfer, which
    // cancels at the server.
    const auto response =
        impl.Call(startRequest, &Control::WriteDownloadPart2Request, &Control::ReadDownloadPart2Response);
    const Types::Identifiers::TransferID transferID = response->transferID;
    const Types::Identifiers::SessionID sessionID =
        impl.controlChannel.GetSessionID().value_or(Types::Identifiers::SessionID());

    StartAcceptedTransfer(impl, transferID, Common::Channel::DataTransferDirection::Download, [&]() {
        // Weak for the same reason as in Upload.
        std::weak_ptr<Impl> weak = impl_;
        impl.dataChannel.OpenForDownload(
            transferID, sessionID, transferName, sourceLabel, destinationLabel, channelType, announced,
            destinationDirectory, response->negotiatedBandwidthLimit,
            static_cast<std::uint32_t>(session.tcpDataPort.value_or(0)),
            static_cast<std::uint32_t>(session.udpDataPort.value_or(0)), GetUdpMtu(), session.legacyTributaryHeader,
            session.serverVersion < Common::Rpc::MajorMinorVersion(6, 0),
            [weak](const auto& data, const auto& done, const std::string&) { FinishTransfer(weak, data, done); });
    });
    return TransferSessionIDs(transferID, sessionID);
}

bool RemoteClient::CancelTransfer(const Types::Identifiers::TransferID& transferID)
{
    Impl& impl = *impl_;
    // Only the transfer that the data channel currently holds can be cancelled. For another ID, or
    // when there is none, the result is false and the server is not asked.
    const auto current = impl.dataChannel.GetTransferID();
    if (!current || *current != transferID)
        return false;
    Control::CancelTransferRequest request;
    request.transferID = transferID;
    {
        // Marked before the request goes out, so a thread that looks while the call runs already
        // finds the transfer noted. The inner block releases the lock before the call, which may
        // have to wait for the server.
        Pal::Threading::LockGuard lock(impl.mutex);
        impl.cancelledAfterLocalFailure = transferID;
    }
    try {
        impl.CallIgnoringAnswer(request, &Control::WriteCancelTransferRequest);
    } catch (...) {
        // The local transfer stops even when the server cannot be told.
        impl.dataChannel.Close();
        // The caller still learns that the request failed, but by then the local channel has been
        // closed.
        throw;
    }
    impl.dataChannel.Close();
    return true;
}

bool RemoteClient::WaitForTransferEnd(const Types::Identifiers::TransferID& transferID,
                                      std::chrono::milliseconds timeout)
{
    return impl_->dataChannel.WaitForEnd(transferID, timeout);
}

boost::optional<std::uint32_t> RemoteClient::GetTransferEndState(const Types::Identifiers::TransferID& transferID)
{
    return impl_->dataChannel.GetEndState(transferID);
}

bool RemoteClient::IsCurrentSession(const Types::Identifiers::SessionID& sessionID)
{
    // GetSessionID may hold no value; an empty optional equals no ID, so the result is then false.
    return impl_->IsConnected() && impl_->controlChannel.GetSessionID() == sessionID;
}

void RemoteClient::SetDynamicBandwidth(const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit)
{
    Impl& impl = *impl_;
    if (impl.IsConnected()) {
        // The limit is applied at the sending end: to this end's data channel when it sends, and
        // otherwise through the control channel.
        if (impl.dataChannel.GetNetworkDirection() == Common::Channel::NetworkDirection::Send)
            impl.dataChannel.SetBandwidthLimit(limit);
        else
            impl.controlChannel.SetDynamicBandwidth(limit);
    }
    // Reached without a connection too, so GetDynamicBandwidth returns the limit even then. If a
    // channel call above throws, the old value stays.
    Pal::Threading::LockGuard lock(impl.mutex);
    impl.dynamicBandwidth = limit;
}

boost::optional<Types::Network::BandwidthBitsPerSecond> RemoteClient::GetDynamicBandwidth()
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    return impl_->dynamicBandwidth;
}

boost::optional<std::int32_t> RemoteClient::GetUdpMtu()
{
    // The value is copied while the lock is held. Upload and Download call this while they open
    // the data channel, so neither may hold the mutex at that point.
    Pal::Threading::LockGuard lock(impl_->mutex);
    return impl_->maximumUdpSegmentSize;
}

void RemoteClient::SetUdpMtu(std::int32_t mtu)
{
    // A refused value leaves the old one in place. An accepted one counts from the next transfer,
    // since the data channel is given the value when it is opened.
    if (mtu < SmallestUdpMtu || mtu > LargestUdpMtu)
        Types::Exceptions::ThrowUserException(Types::Exceptions::UserErrors::UdpSegmentSizeOutOfRange);
    Pal::Threading::LockGuard lock(impl_->mutex);
    impl_->maximumUdpSegmentSize = mtu;
}

} // namespace Veltrane::Core::Client
