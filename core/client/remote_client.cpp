/*
 * Logs a client in to and out of a transfer server, answers questions about the connection, and
 * settles what state the running transfer is in. Login builds the session values aside and
 * publishes them under the mutex. Getters that need several of them work on one copy from
 * Session(), while others ask the control channel directly. GetOverallStatus combines two views:
 * while receiving it reports this end's data channel, otherwise it takes the server's record and
 * corrects or replaces it when this end knows the transfer is over. CloseSession undoes Login and
 * is shared by Close, the destructor, move assignment and a new login.
 */
#include "core/client/remote_client.h"

#include "core/client/remote_client_impl.h"
#include "core/common/rpc/protocol/control/status_messages.h"
#include "core/common/rpc/protocol/control/transfer_messages.h"
#include "core/types/exceptions/user_exception.h"
#include "pal/diagnostics/trace.h"

#include <utility>

namespace Veltrane::Core::Client {

namespace Control = Common::Rpc::Protocol::Control;
using Common::Channel::OverallStatus;
using Common::Channel::TransferStatusRecord;

namespace {

constexpr std::int32_t ControlPort = 30303;
constexpr std::int32_t TcpDataPort = 30304;
// A fallback for a login reply that brings no UDP port. The TCP data port above is used whatever
// the reply says.
constexpr std::int32_t FirstUdpDataPort = 5001;
// A status request carries at most this many queued jobs.
constexpr std::size_t PendingJobsInStatus = 4;
// How long an upload that this end has sent completely may stay unknown to
// the server. The server takes a data connection as soon as its header is
// in, and the header went before the data; one it still shows no record of
// after this long was refused or dropped.
constexpr std::chrono::seconds SentUploadUnseenLimit(10);

// Zero is kept as a real value: none and -1 give none, 0 gives zero seconds, 30 gives thirty
// seconds.
boost::optional<std::chrono::seconds> ToTimeout(const boost::optional<std::int64_t>& seconds)
{
    if (!seconds || *seconds < 0)
        return boost::none;
    return std::chrono::seconds(*seconds);
}

// An endpoint that is not known becomes an empty text, because the status carries its addresses as
// strings.
std::string EndpointText(const boost::optional<Pal::Network::Endpoint>& endpoint)
{
    return endpoint ? endpoint->ToString() : std::string();
}

// The same status with another transfer record.
OverallStatus WithTransferStatus(const OverallStatus& status, std::unique_ptr<TransferStatusRecord> record)
{
    // The status is rebuilt field by field. A field that OverallStatus gains has to be passed on
    // here too, or the returned status loses it.
    return OverallStatus(status.GetSessionID(), status.GetConnectionTime(), status.GetUserName(),
                         status.GetVeltraneID(), status.GetLocalEndPointAddress(), status.GetRemoteEndPointAddress(),
                         status.GetDiskStatusList(), status.GetMountPointsVersion(), std::move(record),
                         status.GetPendingJobsSnapshots());
}

} // namespace

// ---- The session

Types::Identifiers::SessionID RemoteClient::Impl::Login(
    const std::string& host, const std::string& user, const std::string& password,
    const boost::optional<Types::Identifiers::ConnectionID>& connectionID,
    const boost::optional<Types::IO::ChannelType>& channelType, Types::Configuration::ClientType clientType)
{
    CloseSession();
    // Tested after the close, so a call with an empty host still ends the previous session.
    Pal::ThrowIfEmpty(host, "host");
    // Stands outside the try block: the handler below deals with failures that come after the
    // server has replied.
    auto response = controlChannel.Connect(host, ControlPort, user, password, connectionID, clientType);
    try {
        // Filled as a local value, so a failure halfway leaves the shared session as it was and no
        // other thread sees a partly filled one.
        SessionValues values;
        values.serverID = response->veltraneID;
        // The version has to be parsed before the flags below, which are derived from it. A 6.2
        // server, for example, gets the status of all sessions and the pushed download status, but
        // neither the legacy header nor connection preferences.
        values.serverVersion = Common::Rpc::MajorMinorVersion::Parse(response->softwareVersionText);
        values.legacyTributaryHeader = values.serverVersion.IsOlderThan5_3();
        values.allSessionsStatus = values.serverVersion.IsNewerThan5_6();
        values.connectionPreferences = values.serverVersion.IsNewerThan6_5();
        values.pushesDownloadStatus = values.serverVersion.IsNewerThan6_0();
        values.downloadsRequireConfirmation = response->downloadsRequireConfirmation;
        values.operatingSystemType = response->operatingSystemType;
        values.preferredChannelType = response->preferredChannelType;
        values.tcpDataPort = TcpDataPort;
        // A missing port and a port of 0 are treated alike: both give 5001, while a reply of 6000
        // is used as it is.
        values.udpDataPort = response->udpPort && *response->udpPort != 0 ? *response->udpPort : FirstUdpDataPort;
        values.limits = response->uploadDownloadLimits;
        values.shareNames = response->mountPointNames;
        // An administrator does not count as locked, even with the root as the only share. The
        // share names have to be stored before this test.
        values.lockedToHome = !response->isAdministrator && values.HasOnlyRootShare();
        values.userName = user;
        values.open = true;
        // The caller's channel type wins over the server's preference. When neither is set, none
        // is passed on and the data channel's default applies.
        dataChannel.Configure(host, user, channelType ? channelType : values.preferredChannelType);
        // The connection may have been lost since the reply. Checking before the session is
        // published sends that case to the handler instead of storing a session without a channel.
        controlChannel.EnsureConnected();
        // Held just for the two assignments. A bandwidth limit set during the previous session
        // does not carry over to the new one.
        Pal::Threading::LockGuard lock(mutex);
        session = std::move(values);
        dynamicBandwidth = boost::none;
    } catch (...) {
        // A reply the client cannot use ends the session it opened: the
        // client stays closed, and so does its channel.
        controlChannel.Close();
        // CloseSession could not do this cleanup: the shared session is not marked open yet, so it
        // would return at once.
        throw;
    }
    return response->sessionID;
}

void RemoteClient::Impl::CloseSession()
{
    // Makes a repeated close harmless, and lets Login call this on a client that was never opened.
    if (!Session().open)
        return;
    // The data channel first: a download that ends here still reports to
    // the server over the open control channel.
    dataChannel.Close();
    controlChannel.Close();
    // Taken after both channels are closed, so code waiting for the mutex is not held up by
    // network traffic. If a close throws, the session stays marked open and a later call tries
    // again.
    Pal::Threading::LockGuard lock(mutex);
    session = SessionValues();
    dynamicBandwidth = boost::none;
    // These two describe a transfer of the ended session. If startedTransfer stayed, a status
    // request in the next session could report that old transfer.
    cancelledAfterLocalFailure = boost::none;
    startedTransfer = boost::none;
}

// The server shows no record of the transfer: it never took the data
// connection (it refused or dropped it) or let the transfer go. Once this
// end is over, the transfer will not finish there. A download's end is this
// end's own. An upload that ended aborted, or of which this end holds no
// data channel, is aborted; one that this end sent completely is aborted
// once the server has shown no record of it for a while.
std::unique_ptr<TransferStatusRecord> RemoteClient::Impl::RecordTheServerLacks()
{
    // Copied under the lock and used after it, so the mutex is not held during the calls to the
    // data channel.
    boost::optional<StartedTransfer> started;
    {
        Pal::Threading::LockGuard lock(mutex);
        started = startedTransfer;
    }
    if (!started)
        return nullptr;
    // Without an end state there is no verdict: a missing server record alone does not prove that
    // the transfer is over.
    const auto endState = dataChannel.GetEndState(started->transferID);
    if (!endState)
        return nullptr;
    std::uint32_t state = *endState;
    if (started->dataTransferDirection == Common::Channel::DataTransferDirection::Upload &&
        state != Common::Channel::TransferState::Aborted) {
        // A steady clock, so that setting the system time neither shortens nor stretches the
        // waiting period.
        const auto now = std::chrono::steady_clock::now();
        {
            Pal::Threading::LockGuard lock(mutex);
            // The mutex was free since the copy was made. Comparing the IDs again keeps the mark
            // off a transfer that has started in the meantime.
            if (startedTransfer && startedTransfer->transferID == started->transferID) {
                // The first call that finds no record starts the clock, and later calls measure
                // from there. With status requests at 0, 4 and 10 seconds, the first two return
                // null and the third goes on to report the upload as aborted, since 10 is not less
                // than the limit.
                if (!startedTransfer->sentButUnseenSince)
                    startedTransfer->sentButUnseenSince = now;
                if (now - *startedTransfer->sentButUnseenSince < SentUploadUnseenLimit)
                    return nullptr;
            }
        }
        state = Common::Channel::TransferState::Aborted;
    }
    // The last status supplies the progress figures, but only if it belongs to this transfer.
    // Otherwise a fresh record with just the ID is used, so that another transfer's figures do not
    // appear under it.
    auto record = std::make_unique<TransferStatusRecord>();
    if (!dataChannel.GetLastStatus(*record) || record->transferID != started->transferID) {
        *record = TransferStatusRecord();
        record->transferID = started->transferID;
    }
    // Overrides the state in the stored status, which may date from before the end or call an
    // upload complete that the server never recorded.
    record->transferState = state;
    record->dataTransferDirection = started->dataTransferDirection;
    // Seen from this client: an upload sends, a download receives.
    record->networkDirection = started->dataTransferDirection == Common::Channel::DataTransferDirection::Upload
                                   ? Common::Channel::NetworkDirection::Send
                                   : Common::Channel::NetworkDirection::Receive;
    return record;
}

// Status requests are repeated, and each one may find the same dead transfer. Remembering the last
// cancelled ID keeps them from sending the server the same cancel again and again.
void RemoteClient::Impl::CancelAtServerOnce(const Types::Identifiers::TransferID& transferID)
{
    {
        Pal::Threading::LockGuard lock(mutex);
        if (cancelledAfterLocalFailure == transferID)
            return;
        // Set before the request goes out, so a second thread does not send it too, and a request
        // that fails is not repeated for this transfer. One ID is remembered: a cancel for another
        // transfer replaces it.
        cancelledAfterLocalFailure = transferID;
    }
    Control::CancelTransferRequest cancel;
    cancel.transferID = transferID;
    CallIgnoringAnswer(cancel, &Control::WriteCancelTransferRequest);
}

void RemoteClient::Impl::CheckAdministrativeSession() const
{
    // A closed client gets the same message as a user without the rights.
    if (!Session().open || !controlChannel.IsAdministrator())
        Pal::ThrowRuntimeException("The current session does not have administrative privileges.");
}

std::vector<Types::Job::PendingJobSnapshot> RemoteClient::Impl::PendingJobSnapshots() const
{
    // With seven jobs queued, four are reported.
    return queue.Snapshots(PendingJobsInStatus, dataChannel.GetChannelType());
}

RemoteClient::RemoteClient(const Types::Identifiers::ClientApplicationID& applicationID, bool simulatedIO,
                           Types::IO::ChannelType defaultChannelType,
                           const boost::optional<std::int32_t>& socketBufferSize,
                           const boost::optional<std::int32_t>& udpMtu,
                           const boost::optional<std::int64_t>& controlTimeout)
    : impl_(std::make_shared<Impl>(applicationID, simulatedIO, defaultChannelType, socketBufferSize, udpMtu,
                                   ToTimeout(controlTimeout)))
{
}

namespace {

// A client that goes ends its session first, so that a download still
// reports its end and the server hears closeController.
void CloseQuietly(const std::shared_ptr<RemoteClient::Impl>& impl) noexcept
{
    // A client that was moved from has no Impl and nothing to close.
    if (!impl)
        return;
    try {
        impl->CloseSession();
    } catch (const std::exception& e) {
        if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning))
            Pal::Diagnostics::Trace(
                Pal::Diagnostics::TraceLevel::Warning, std::string("Closing the remote client failed: ") + e.what());
    }
}

} // namespace

RemoteClient::~RemoteClient()
{
    CloseQuietly(impl_);
}

// Leaves the source with a null impl_. Afterwards it may be destroyed or assigned to, but its
// other methods dereference that pointer.
RemoteClient::RemoteClient(RemoteClient&& other) noexcept = default;

RemoteClient& RemoteClient::operator=(RemoteClient&& other) noexcept
{
    // Without this test, a self-assignment would close the client's own session.
    if (this != &other) {
        // Replacing the pointer would not end the session by itself: callbacks may share the old
        // Impl and keep it alive.
        CloseQuietly(impl_);
        impl_ = std::move(other.impl_);
    }
    return *this;
}

Types::Identifiers::SessionID RemoteClient::Open(const std::string& host, const std::string& user,
                                                 const std::string& password,
                                                 const boost::optional<Types::IO::ChannelType>& channelType,
                                                 Types::Configuration::ClientType clientType)
{
    return impl_->Login(host, user, password, boost::none, channelType, clientType);
}

Types::Identifiers::SessionID RemoteClient::OpenByConnectionID(const std::string& host, const std::string& user,
                                                               const Types::Identifiers::ConnectionID& connectionID,
                                                               const boost::optional<Types::IO::ChannelType>& channelType,
                                                               Types::Configuration::ClientType clientType)
{
    return impl_->Login(host, user, std::string(), connectionID, channelType, clientType);
}

void RemoteClient::Close()
{
    impl_->CloseSession();
}

// ---- Connection getters

boost::optional<Types::Identifiers::ServerApplicationID> RemoteClient::GetVeltraneID() const
{
    // The identifiers here and in the next two getters are read from the control channel, not from
    // the stored session values.
    return impl_->IsConnected() ? impl_->controlChannel.GetVeltraneID() : boost::none;
}

boost::optional<Types::Identifiers::ConnectionID> RemoteClient::GetConnectionID() const
{
    return impl_->IsConnected() ? impl_->controlChannel.GetConnectionID() : boost::none;
}

boost::optional<Types::Identifiers::SessionID> RemoteClient::GetSessionID() const
{
    return impl_->IsConnected() ? impl_->controlChannel.GetSessionID() : boost::none;
}

boost::optional<Types::IO::ChannelType> RemoteClient::GetChannelType() const
{
    if (!impl_->IsConnected())
        return boost::none;
    return impl_->dataChannel.GetChannelType();
}

boost::optional<Types::Network::BandwidthBitsPerSecond> RemoteClient::GetUploadBandwidthLimit() const
{
    // The test and the answer use the same copy, so a close on another thread cannot come between
    // them.
    const SessionValues session = impl_->Session();
    if (!session.IsConnected())
        Pal::ThrowRuntimeException("Cannot determine the upload bandwidth limit for this user/server combination.");
    return session.limits.GetUploadMaximum();
}

boost::optional<Types::Network::BandwidthBitsPerSecond> RemoteClient::GetDownloadBandwidthLimit() const
{
    const SessionValues session = impl_->Session();
    if (!session.IsConnected())
        Pal::ThrowRuntimeException(
            "Cannot determine the download bandwidth limit for this user/server combination.");
    return session.limits.GetDownloadMaximum();
}

std::string RemoteClient::GetHostName() const
{
    return impl_->IsConnected() ? impl_->controlChannel.GetHost() : std::string();
}

std::int32_t RemoteClient::GetOperatingSystemType() const
{
    const SessionValues session = impl_->Session();
    if (!session.IsConnected())
        Pal::ThrowRuntimeException("Cannot determine remote operating system type.");
    // The dereference needs a set value, which Login takes from the reply before it marks the
    // session open.
    return *session.operatingSystemType;
}

boost::optional<Common::Rpc::MajorMinorVersion> RemoteClient::GetServerSoftwareVersion() const
{
    const SessionValues session = impl_->Session();
    if (!session.IsConnected())
        return boost::none;
    return session.serverVersion;
}

std::string RemoteClient::GetUserName() const
{
    return impl_->IsConnected() ? impl_->controlChannel.GetUsername() : std::string();
}

boost::optional<std::chrono::seconds> RemoteClient::GetTimeout() const
{
    // Asked without a connection test: the time-out is a setting of the client and is known while
    // it is closed.
    return impl_->controlChannel.GetTimeout();
}

bool RemoteClient::IsTryingToReconnect() const
{
    return impl_->controlChannel.IsTryingToReconnect();
}

const Pal::Guid& RemoteClient::GetClientID() const
{
    return impl_->clientID;
}

bool RemoteClient::IsClosed() const
{
    return impl_->controlChannel.IsClosed();
}

boost::optional<bool> RemoteClient::IsSimulated() const
{
    if (!impl_->IsConnected())
        return boost::none;
    return impl_->dataChannel.IsSimulated();
}

std::string RemoteClient::GetAbsolutePath(const std::string& /*mountPoint*/, const std::string& /*relativePath*/) const
{
    return std::string();
}

// ---- Status

boost::optional<OverallStatus> RemoteClient::GetOverallStatus()
{
    Impl& impl = *impl_;
    if (impl.controlChannel.IsClosed())
        Types::Exceptions::ThrowUserException(Types::Exceptions::UserErrors::NotConnectedForStatus);
    if (impl.controlChannel.IsTryingToReconnect())
        return boost::none;
    if (impl.dataChannel.GetNetworkDirection() != Common::Channel::NetworkDirection::Send) {
        // This client receives: only its own data channel knows the
        // progress, which servers newer than 6.0 are told about.
        Control::GetMountPointStatusRequest request;
        // Disk figures and the mount points version come from the server even while receiving,
        // because this end knows only the transfer.
        const auto shares =
            impl.Call(request, &Control::WriteGetMountPointStatusRequest, &Control::ReadGetMountPointStatusResponse);
        const SessionValues session = impl.Session();
        // Called once for the push and once for the result. Each call reads the data channel anew
        // and makes its own record, since the record is moved into the status.
        auto localStatus = [&]() {
            // A cancel on another thread may close the channel meanwhile:
            // its final status is then the answer.
            std::unique_ptr<TransferStatusRecord> record = std::make_unique<TransferStatusRecord>();
            if (impl.dataChannel.GetLastStatus(*record))
                record->networkDirection = Common::Channel::NetworkDirection::Receive;
            else
                record.reset();
            return OverallStatus(impl.controlChannel.GetSessionID().value_or(Types::Identifiers::SessionID()),
                                 impl.controlChannel.GetConnectionTime().value_or(Pal::Time::DateTimeOffset()),
                                 session.userName, session.serverID,
                                 EndpointText(impl.controlChannel.GetLocalEndpoint()),
                                 EndpointText(impl.controlChannel.GetRemoteEndpoint()), shares->diskStatusList,
                                 shares->mountPointsVersion, std::move(record), impl.PendingJobSnapshots());
        };
        if (session.IsConnected() && session.pushesDownloadStatus) {
            Control::SetClientUploadTransferOverallStatusRequest push;
            push.overallStatus = localStatus();
            push.pendingJobsSnapshots = impl.PendingJobSnapshots();
            impl.CallIgnoringAnswer(push, &Control::WriteSetClientUploadTransferOverallStatusRequest);
        }
        return localStatus();
    }

    Control::OverallStatusRequest request;
    // The queue lives on this side, so the server learns of the waiting jobs through this request.
    request.pendingJobsSnapshots = impl.PendingJobSnapshots();
    const auto response = impl.Call(request, &Control::WriteOverallStatusRequest, &Control::ReadOverallStatusResponse);
    const OverallStatus& status = response->overallStatus;
    if (status.GetTransferStatus() == nullptr) {
        auto record = impl.RecordTheServerLacks();
        if (!record)
            return status;
        // A download that ended normally here is reported but not cancelled.
        if (record->transferState == Common::Channel::TransferState::Aborted)
            impl.CancelAtServerOnce(record->transferID);
        return WithTransferStatus(status, std::move(record));
    }
    {
        // The server shows a record, so the waiting period for an unseen upload starts over. If
        // the record is missing at 0 and 6 seconds, present at 8 and missing again at 12, the
        // limit counts from 12.
        Pal::Threading::LockGuard lock(impl.mutex);
        if (impl.startedTransfer)
            impl.startedTransfer->sentButUnseenSince = boost::none;
    }
    // Works on a copy, since the reply is read through a const reference. The direction is then
    // set to this client's view.
    auto record = std::make_unique<TransferStatusRecord>(*status.GetTransferStatus());
    record->networkDirection = Common::Channel::NetworkDirection::Send;
    // The server waits for data that will never come when this end's
    // sending failed: the transfer is over, and the server is told so once.
    const auto endedState = impl.dataChannel.GetEndedTransferState();
    // Comparing the IDs keeps the end of an earlier transfer on this data channel from marking the
    // server's current one as aborted. A record the server already calls finished is left as it
    // is.
    const auto localTransfer = impl.dataChannel.GetTransferID();
    if (!record->IsFinished() && endedState == Common::Channel::TransferState::Aborted &&
        localTransfer == record->transferID) {
        record->transferState = Common::Channel::TransferState::Aborted;
        impl.CancelAtServerOnce(record->transferID);
    }
    return WithTransferStatus(status, std::move(record));
}

std::vector<OverallStatus> RemoteClient::GetOverallStatusOfAllSessions()
{
    // Comes before the version test, because a closed client has no server version to judge and
    // could otherwise be told that the server is out of date.
    impl_->controlChannel.EnsureConnected();
    if (!impl_->Session().allSessionsStatus)
        Types::Exceptions::ThrowUserException(Types::Exceptions::UserErrors::ServerOutOfDate);
    Control::GetOverallStatusOfAllSessionsRequest request;
    // The list is moved out of the reply, which lives until the end of this statement.
    return std::move(impl_->Call(request, &Control::WriteGetOverallStatusOfAllSessionsRequest,
                                 &Control::ReadGetOverallStatusOfAllSessionsResponse)
                         ->overallStatuses);
}

// ---- Hooks of the engine

void RemoteClient::ReconnectControlChannel()
{
    impl_->controlChannel.Reconnect();
}

// The stored session and the started transfer are left alone, so a status request after a
// reconnect can still tell what became of that transfer.
void RemoteClient::MarkControlChannelLost()
{
    impl_->controlChannel.MarkLost();
    impl_->dataChannel.ResetStatus();
}

// ---- Rights of the login

boost::optional<bool> RemoteClient::IsAdministrator() const
{
    // None means not known while unconnected, which callers have to keep apart from false.
    if (!impl_->IsConnected())
        return boost::none;
    return impl_->controlChannel.IsAdministrator();
}

boost::optional<bool> RemoteClient::IsReadOnly() const
{
    if (!impl_->IsConnected())
        return boost::none;
    return impl_->controlChannel.IsReadOnly();
}

boost::optional<bool> RemoteClient::IsLockedToHome() const
{
    const SessionValues session = impl_->Session();
    if (!session.IsConnected())
        return boost::none;
    return session.HasOnlyRootShare();
}

boost::optional<bool> RemoteClient::CanGetOverallStatusOfAllSessions() const
{
    const SessionValues session = impl_->Session();
    if (!session.IsConnected())
        return boost::none;
    // An unset lock counts as not locked. On a server that is new enough, a user confined to the
    // root share still gets false, while an administrator gets true.
    return session.allSessionsStatus && !session.lockedToHome.value_or(false);
}

boost::optional<bool> RemoteClient::SupportsConnectionPreferences() const
{
    const SessionValues session = impl_->Session();
    if (!session.IsConnected())
        return boost::none;
    return session.connectionPreferences;
}

// ---- The transfer queue

void RemoteClient::EnqueueTransfer(std::unique_ptr<Types::Job::IUploadDownload>&& job)
{
    // The queue is used without a connection test, and closing the session does not empty it: jobs
    // can be added before a login and are still there after a close.
    impl_->queue.Enqueue(std::move(job));
}

void RemoteClient::RemoveTransfer(Types::Job::IUploadDownload*& job)
{
    impl_->queue.Remove(job);
}

bool RemoteClient::PeekTransfer(Types::Job::IUploadDownload** transfer) const
{
    return impl_->queue.Peek(transfer);
}

bool RemoteClient::FindTransfer(const Types::Identifiers::TransferID& transferID,
                                Types::Job::IUploadDownload** ret) const
{
    return impl_->queue.Find(transferID, ret);
}

std::size_t RemoteClient::GetTransferCount() const
{
    // Counts the whole queue, unlike the snapshots in a status request, which stop at
    // PendingJobsInStatus.
    return impl_->queue.GetCount();
}

} // namespace Veltrane::Core::Client
