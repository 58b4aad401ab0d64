/*
 * Holds the server's life cycle and the services that sessions and request handlers use.
 * ServerMain is a thin shell that forwards to a shared Impl, and background work reaches that
 * state through the weak pointer self. Open reads the host's settings, starts the listeners and
 * returns a future that Stop releases; Stop ends listeners, sessions and workers in a fixed order
 * and does nothing when the server is not open. Session drops and serialized work go through one
 * serializer queue, which Stop and the destructor both flush by posting an empty task and waiting
 * for it.
 */
#include "core/server/server_main_impl.h"

#include "core/common/rpc/version.h"
#include "core/common/weak_lock.h"
#include "core/server/share_lists.h"
#include "core/server/smallest_bandwidth.h"
#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/system/system_info.h"
#include "pal/text/string_utils.h"

#include <exception>
#include <utility>

namespace Veltrane::Core::Server {

using Types::Identifiers::SessionID;

// Control connections also get limits for waiting, since they may queue for a place. Data
// connections get none, as their listeners admit or refuse at once.
ServerMain::Impl::Impl()
    : pendingControl(PendingConnectionLimits::Create(PendingLimits::ControlPerAddress, PendingLimits::ControlOverall,
                                                     PendingLimits::ControlWaitingPerAddress,
                                                     PendingLimits::ControlWaitingOverall))
    , pendingData(PendingConnectionLimits::Create(PendingLimits::DataPerAddress, PendingLimits::DataOverall))
{
}

ServerMain::Impl::~Impl() = default;

ServerMain::ServerMain() : impl_(std::make_shared<Impl>())
{
    // The weak pointer can be set only once make_shared has returned, not in Impl's own
    // constructor. It comes before the set-up calls so that callbacks made from then on can
    // capture it.
    impl_->self = impl_;
    impl_->SetupControlChannelRpcCallbacks();
    impl_->RegisterRpcHandlers();
}

ServerMain::~ServerMain()
{
    try {
        // Stop can rethrow a listener's failure, and an exception leaving a destructor would end
        // the process, so it is traced instead.
        impl_->Stop();
    } catch (const std::exception& failure) {
        if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Failure))
            Pal::Diagnostics::Trace(
                Pal::Diagnostics::TraceLevel::Failure, std::string("Server stop failed: ") + failure.what());
    }
    // Queued drops hold the state while they run: let them finish here, so
    // the state never ends on the serializer's own thread.
    try {
        // Stop flushes the queue only when the server was open. This second flush also covers
        // drops queued after an earlier Stop.
        impl_->serializer.Post([] {}).wait();
    } catch (const std::exception&) {
    }
}

std::future<void> ServerMain::Open(const Types::Identifiers::ServerApplicationID& serverApplicationID)
{
    return impl_->Open(serverApplicationID);
}

void ServerMain::Stop()
{
    impl_->Stop();
}

void ServerMain::SetConfigurationCallback(IServerConfigurationCallback* callback)
{
    impl_->callbacks.SetConfiguration(callback);
}

void ServerMain::SetUserManagementCallback(IServerUserManagementCallback* callback)
{
    impl_->callbacks.SetUserManagement(callback);
}

void ServerMain::SetDiskOperationsCallback(IServerDiskOperationsCallback* callback)
{
    impl_->callbacks.SetDiskOperations(callback);
}

void ServerMain::SetUserReportCallback(IServerUserReportCallback* callback)
{
    impl_->callbacks.SetUserReport(callback);
}

void ServerMain::SetTransferReportCallback(IServerTransferReportCallback* callback)
{
    impl_->callbacks.SetTransferReport(callback);
}

std::tuple<std::string, bool> ServerMain::OnRpcRequest(const std::string& requestText, const SessionID& sessionID,
                                                       const std::string& userName,
                                                       const std::string& localEndPointAddress,
                                                       const std::string& remoteEndPointAddress)
{
    return impl_->OnRpcRequest(requestText, sessionID, userName, localEndPointAddress, remoteEndPointAddress);
}

std::size_t ServerMain::GetSessionCount() const
{
    return impl_->sessionManager.GetSessionCount();
}

// ---- Lifecycle ----

std::future<void> ServerMain::Impl::Open(const Types::Identifiers::ServerApplicationID& serverApplicationID)
{
    try {
        // Does nothing on a first start. On a restart, a failure left by an old listener is traced
        // and does not prevent the new run.
        Stop();
    } catch (const std::exception& failure) {
        // The earlier run has stopped all the same.
        if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning))
            Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Warning,
                std::string("Server stop before restart failed: ") + failure.what());
    }
    // Everything from here to the restart banner comes before running and isOpen are set. A
    // failure in these steps, such as a missing configuration callback, therefore leaves no
    // listener to stop.
    sessionManager.SetServerApplicationId(serverApplicationID);
    sessionManager.SetLimits(callbacks.Configuration().GetDocumentMemoryBudget(),
                             callbacks.Configuration().GetSessionsPerUserMaximum());
    openingTimeLimit = callbacks.Configuration().GetOpeningTimeLimit();
    // The mask belongs to the whole process, host included, and is left as it is when the
    // configuration gives none.
    if (const boost::optional<std::uint32_t> mask = callbacks.Configuration().GetFileCreationMask())
        Pal::System::Process::SetFileCreationMask(*mask);
    UpdateListenInterfaces();
    reports.WriteTransferReportRestartBanner();

    // Has to be true before the listeners start, because their loops test it first and would
    // return at once.
    running.exchange(true);
    // Set before the listeners start, so that the Stop in the failure path below does its work
    // instead of returning early.
    isOpen = true;
    // A promise can be fulfilled only once, so every run needs a new one.
    stopPromise = std::promise<void>();
    if (!isOpen)
        Pal::ThrowRuntimeException("The server is not currently open");
    try {
        StartListeners();
    } catch (...) {
        try {
            // Listeners that did come up are still running and have to be ended. Stop rethrows a
            // listener failure, which is swallowed so that the original one reaches the caller.
            Stop();
        } catch (const std::exception&) {
            // The listener's failure again, thrown below.
        }
        throw;
    }
    // Once every listener listens: a start that fails shows its failure alone.
    LogAvailableInterfaces();
    if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Info))
        Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Info, Common::Rpc::FormatVersionBanner("Veltrane"));
    // Shared so that the task below holds its own copy and touches nothing in Impl; the returned
    // future can thus outlive the server object.
    std::shared_future<void> stopped = stopPromise.get_future().share();
    return std::async(std::launch::async, [stopped] {
        stopped.wait();
        if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Info))
            Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Info, "Server stopped...");
    });
}

void ServerMain::Impl::Stop()
{
    if (!isOpen)
        return;
    // Ends the accept loops, and is also the flag handed to the header reads still under way.
    running = false;
    std::exception_ptr listenerFailure;
    // Each get waits for one listener to end. A failure is kept for the last line, so that it
    // cannot cut the remaining steps short.
    for (std::future<void>& listener : listenerFutures) {
        try {
            listener.get();
        } catch (...) {
            if (!listenerFailure)
                listenerFailure = std::current_exception();
        }
    }
    // From here on no listener can admit connections or start workers, which the steps below rely
    // on.
    listenerFutures.clear();
    // No connection waits for a place any more.
    pendingControl->DropAllWaiting();
    stopPromise.set_value();
    sessionManager.DropAllSessions();
    // Workers use the session manager and the rest of the state, so they are joined before the
    // queue is flushed and the disk entries are cleared.
    openingWorkers.JoinAll();
    headerWorkers.JoinAll();
    // The drops the ended sessions asked for run (and fail) now, not later.
    try {
        // The serializer runs its tasks one at a time, so once this empty one is done, those
        // queued before it are done too. For the same reason Stop must not be called from a
        // serializer task: it would wait for itself.
        serializer.Post([] {}).wait();
    } catch (const std::exception&) {
    }
    segmentProcessors.ClearRealDiskEntries();
    // Cleared before the rethrow, so even a Stop that throws leaves the server closed and ready
    // for another Open.
    isOpen = false;
    if (listenerFailure)
        std::rethrow_exception(listenerFailure);
}

void ServerMain::Impl::OnDropSessionAsync(const SessionID& sessionID)
{
    // Returns without waiting for the drop. The queued task holds only a weak pointer, so it does
    // not prolong the server's life; if the state is gone by then, there is nothing left to drop.
    serializer.Post([weak = self, sessionID] {
        const std::shared_ptr<Impl> impl = weak.lock();
        if (!impl)
            return;
        try {
            impl->sessionManager.DropSession(sessionID, impl.get());
        } catch (const std::exception& failure) {
            // Traced here because nobody reads the future of this task, and the failure would
            // otherwise be lost.
            if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Failure))
                Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Failure,
                    "Unexpected error trying to drop session " + sessionID.ToString() + ": " + failure.what());
        }
    });
}

bool ServerMain::Impl::RunSerialized(const std::function<bool()>& work)
{
    // Blocks until the work has run, which is why capturing it by reference is enough, and get
    // passes on its result or its exception. Calling this from a task already on the serializer
    // would deadlock.
    return serializer.Post([&work] { return work(); }).get();
}

// ---- Authentication and login reports ----

void ServerMain::Impl::AuthenticateUser(const Types::Identifiers::ServerApplicationID& serverApplicationID,
                                        const boost::optional<Types::Identifiers::ClientApplicationID>& clientApplicationID,
                                        const std::string& userName, const std::string& password,
                                        Common::User::UserAccountData& account,
                                        boost::optional<Types::Identifiers::ConnectionID>& connectionID,
                                        std::vector<std::string>& shareNames, const std::string& remoteAddress)
{
    // The host decides the password; the server still keeps out accounts
    // that may not work.
    if (!callbacks.AuthenticateUser(serverApplicationID, clientApplicationID, userName, password, account,
                                    connectionID, remoteAddress) ||
        account.IsDisabled() || account.IsExpired())
        Pal::ThrowRuntimeException("Cannot validate user.");
    // Reached only for an accepted account, so a refused login leaves the caller's share list as
    // it was. The account's locked-to-home flag has a say in which names are listed.
    shareNames = GetMountPointNames(callbacks, account.IsLockedToHome());
}

void ServerMain::Impl::AuthenticateUserAlternate(const Types::Identifiers::ServerApplicationID& serverApplicationID,
                                                 const Types::Identifiers::ClientApplicationID& clientApplicationID,
                                                 const std::string& userName,
                                                 const Types::Identifiers::ConnectionID& connectionID,
                                                 Common::User::UserAccountData& account,
                                                 std::vector<std::string>& shareNames,
                                                 const std::string& remoteAddress)
{
    // Here a connection ID takes the place of the password. The order of the tests matters: the
    // disabled and expired flags are read only after the host has accepted the user and filled in
    // the account. All three refusals give the same message.
    if (!callbacks.UserManagement().AuthenticateUserByConnectionID(serverApplicationID, clientApplicationID,
                                                                   userName, connectionID, account,
                                                                   remoteAddress) ||
        account.IsDisabled() || account.IsExpired())
        Pal::ThrowRuntimeException("Cannot validate user.");
    shareNames = GetMountPointNames(callbacks, account.IsLockedToHome());
}

void ServerMain::Impl::VerifySession(const SessionID& sessionID)
{
    // The session found is not used: the lookup itself is the check, so an unknown ID can show
    // itself only as an exception from it.
    sessionManager.FindSessionLocked(sessionID);
}

void ServerMain::Impl::ReportLoginSuccess(const std::string& userName, const SessionID& sessionID,
                                          const std::string& remoteAddress)
{
    reports.ReportLoginSuccess(userName, sessionID, remoteAddress);
}

void ServerMain::Impl::ReportLoginFailure(const std::string& userName, const std::string& remoteAddress,
                                          const std::string& reason)
{
    reports.ReportLoginFailure(userName, remoteAddress, reason);
}

void ServerMain::Impl::ReportLoginDone(const std::string& userName, const SessionID& sessionID,
                                       const std::string& remoteAddress)
{
    reports.ReportLoginDone(userName, sessionID, remoteAddress);
}

// ---- For the handlers ----

boost::optional<Types::Network::BandwidthBitsPerSecond> ServerMain::Impl::GetEffectiveUploadBandwidth(
    const boost::optional<Types::Network::BandwidthBitsPerSecond>& userMaximum,
    const boost::optional<Types::Network::BandwidthBitsPerSecond>& proposed) const
{
    // Three ceilings meet here: the server's, the account's and the proposed one. The last two may
    // be absent.
    return SmallestBandwidth(callbacks.GetServerMaxima().GetUploadMaximum(), userMaximum, proposed);
}

boost::optional<Types::Network::BandwidthBitsPerSecond> ServerMain::Impl::GetEffectiveDownloadBandwidth(
    const boost::optional<Types::Network::BandwidthBitsPerSecond>& userMaximum,
    const boost::optional<Types::Network::BandwidthBitsPerSecond>& proposed) const
{
    return SmallestBandwidth(callbacks.GetServerMaxima().GetDownloadMaximum(), userMaximum, proposed);
}

std::shared_ptr<Common::Segments::ISegmentProcessor> ServerMain::Impl::GetSegmentProcessor(const std::string& share,
                                                                                           bool simulated)
{
    // The segment processors are part of Impl, so the report callback holds a weak pointer; a
    // strong one would form a cycle that keeps the state alive for good.
    return segmentProcessors.GetOrCreateSharedEntry(
        share, simulated,
        [weak = self](const Types::Identifiers::TransferID& transferID, Types::Transfer::FileEnd end,
                      const boost::filesystem::path& path) {
            Common::LockWeak(weak)->reports.WriteTransferReport(transferID, end, path);
        });
}

Common::Channel::DataChannel::EndOfTransferCallback ServerMain::Impl::MakeEndOfTransferFunction()
{
    // The callback travels with a data connection into its session's transfer, so it too holds the
    // state only weakly.
    return [weak = self](const Types::Transfer::TransferData& transfer,
                         const std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset>& files,
                         const std::string& remoteAddress) {
        Common::LockWeak(weak)->reports.ReportTransfer(transfer, files, remoteAddress);
    };
}

void ServerMain::Impl::KickOffAnyUsersNotInThisCollection(const std::vector<Common::User::UserAccountData>& accounts)
{
    // True means the session has to end. The first account whose name matches, ignoring case,
    // decides; a user in no account is out as well. With ann active and ben disabled in the list,
    // sessions of Ann stay while those of ben and carl go, and an empty list ends them all.
    const auto mayNoLongerWork = [&accounts](const std::string& userName) {
        for (const Common::User::UserAccountData& account : accounts) {
            if (Pal::StringUtils::EqualsIgnoreCase(account.GetUserName(), userName))
                return account.IsExpired() || account.IsDisabled();
        }
        return true;
    };
    // The drops are only queued here, so sessions may still exist for a moment after this returns.
    for (const SessionID& sessionID : sessionManager.FindSessionIDs(mayNoLongerWork))
        OnDropSessionAsync(sessionID);
}

Types::Configuration::ConnectionConfiguration ServerMain::Impl::GetConnectionConfiguration() const
{
    return callbacks.Configuration().GetConnectionConfiguration();
}

} // namespace Veltrane::Core::Server
