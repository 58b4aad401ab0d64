/*
 * Keeps the table of logged-in control sessions and takes each one from accepted socket to
 * destruction. AcceptSession opens a session outside the mutex, then files it by ID and starts its
 * request loop. From then on callers name it by ID, and the lookup and the operation run together
 * under that one mutex. DropSession takes a session out of the table and leaves joining its thread
 * to a reaper thread, because the drop may come from the session's own thread. DropAllSessions
 * refuses newcomers, wakes what is opening and waits for the sessions; SetServerApplicationId lets
 * newcomers in again.
 */
#include "core/server/server_session_manager.h"

#include "core/common/channel/service_thread_pool.h"
#include "core/common/filer/work_unit_list.h"
#include "core/server/document_budget.h"
#include "core/server/server_configuration_callback.h"
#include "core/server/user_report_logging.h"
#include "pal/diagnostics/exception.h"
#include "pal/network/socket.h"
#include "pal/network/udt_socket.h"
#include "pal/text/string_utils.h"
#include "pal/threading/annotated_mutex.h"

#include <map>
#include <utility>

namespace Veltrane::Core::Server::Session {

using Types::Identifiers::SessionID;

struct ServerSessionManager::Impl {
    // Mutable because the const lookups lock it too. Network waits and the joining of session
    // threads stay outside it.
    mutable Pal::Threading::Mutex mutex;
    std::map<SessionID, std::unique_ptr<ServerSession>> sessions GUARDED_BY(mutex);
    // Sessions whose opening runs, with its start; owned by AcceptSession.
    std::map<ServerSession*, std::chrono::steady_clock::time_point> opening GUARDED_BY(mutex);
    // Cleared by DropAllSessions and set again by SetServerApplicationId. AcceptSession reads it
    // twice, before and after the opening, since a stop can fall in between.
    bool accepting GUARDED_BY(mutex) = true;
    IInitialAuthenticationCallbacksForRpc* authentication GUARDED_BY(mutex) = nullptr;
    IUserReportLoggingForRpc* reports GUARDED_BY(mutex) = nullptr;
    ServerSession::RpcFunction rpcFunction GUARDED_BY(mutex);
    ServerSession::DropSessionFunction dropSessionFunction GUARDED_BY(mutex);
    Types::Identifiers::ServerApplicationID serverApplicationID GUARDED_BY(mutex);
    std::size_t sessionsPerUser GUARDED_BY(mutex) = DefaultSessionsPerUser;
    // The user of each session that logged in, opening or held, by the
    // account's name in lower case, and how many sessions each user holds.
    std::map<const ServerSession*, std::string> userOf GUARDED_BY(mutex);
    std::map<std::string, std::size_t> sessionsOfUser GUARDED_BY(mutex);
    // The pointer never changes, so it is read without the mutex. Every session gets the same
    // object, which is how a new limit reaches sessions that already run.
    const std::shared_ptr<DocumentBudget> documentBudget =
        std::make_shared<DocumentBudget>(DefaultDocumentMemoryBudget);
    UdpPortAllocator udpPortAllocator;
    // Stops and destroys dropped sessions: never under the mutex, never on
    // the thread that handles requests.
    Common::Channel::ServiceThreadPool reaper{1, "ServerSessionReaper"};

    // One user may not hold sessions without end: each holds a thread, a
    // connection and its documents.
    void AdmitUser(const ServerSession* session, const std::string& userName) REQUIRES(mutex)
    {
        // Lower case makes "Anna" and "ANNA" one user with one count.
        const std::string key = Pal::StringUtils::ToLower(userName);
        std::size_t& count = sessionsOfUser[key];
        // Checked before counting: with a limit of 3, a user holding 2 sessions gets in and the
        // count becomes 3; the next login finds 3 and is refused by the exception, which Open's
        // caller sees as a failed login.
        if (count >= sessionsPerUser) {
            if (count == 0)
                sessionsOfUser.erase(key);
            auto m = Pal::MessageStream();
            m << "User " << userName << " holds " << count << " sessions already, the most one user may.";
            Pal::ThrowRuntimeException(m);
        }
        ++count;
        // Remembers the key under which this session was counted, so that ForgetUser lowers the
        // same entry without asking the session for its name.
        userOf[session] = key;
    }

    // Gives back the place AdmitUser took. It must run before the session is destroyed: the map is
    // keyed by address, and a later session could be allocated at the same one.
    void ForgetUser(const ServerSession* session) REQUIRES(mutex)
    {
        const auto found = userOf.find(session);
        // A session that never got past its login has no entry, so failure paths may call this
        // without knowing how far the opening went. A second call for the same session does
        // nothing.
        if (found == userOf.end())
            return;
        const auto count = sessionsOfUser.find(found->second);
        if (count != sessionsOfUser.end() && --count->second == 0)
            sessionsOfUser.erase(count);
        userOf.erase(found);
    }

    // Throws when the ID is unknown and so never returns a null session. The reference is good
    // only while the mutex stays held; after that another thread may drop the session.
    ServerSession& Find(const SessionID& sessionID) const REQUIRES(mutex)
    {
        const auto found = sessions.find(sessionID);
        if (found == sessions.end())
            Pal::ThrowRuntimeException("Session not found: " + sessionID.ToString());
        return *found->second;
    }

    // Hands the last ownership to the reaper thread, whose reset runs the session's destructor and
    // so joins its thread. The caller must not touch the session afterwards.
    void Reap(std::unique_ptr<ServerSession>&& session)
    {
        try {
            reaper.Post([session = std::move(session)]() mutable { session.reset(); });
        } catch (const std::exception&) {
            // The reaper has stopped: the manager is going, stop it here.
        }
    }

    // Runs the action on the session with the mutex held from lookup to return, so the session
    // cannot be dropped midway. The plain auto return type yields a value, never a reference into
    // the session. Actions should stay short, as every other session waits meanwhile.
    template <typename Action>
    auto WithSession(const SessionID& sessionID, Action&& action) const
    {
        Pal::Threading::LockGuard lock(mutex);
        return action(Find(sessionID));
    }

    // The plan of the transfer a tributary names, built outside the mutex:
    // its cost follows the client's declared sizes, and status polls, new
    // sessions and every other session's requests wait on the mutex.
    Common::Filer::WorkUnitList BuildTributaryPlan(const SessionID& sessionID,
                                                   const Common::Channel::LegacyTributaryHeader& header,
                                                   const std::string& peerHost) const
    {
        // Only the source is fetched under the mutex. The session may be dropped while the plan is
        // built, so the attach operations look it up a second time and throw if it has gone.
        const Transfer::ServerTransferMonitor::PlanSource source = WithSession(
            sessionID, [&](ServerSession& session) { return session.GetTributaryPlanSource(header, peerHost); });
        return Common::Filer::WorkUnitList(source.transferName, *source.files);
    }
};

ServerSessionManager::ServerSessionManager() : impl_(std::make_unique<Impl>())
{
}

// No AcceptSession call may still be running here: it uses the shared state again after its
// opening ends, and DropAllSessions only wakes openings, it does not wait for them.
ServerSessionManager::~ServerSessionManager()
{
    DropAllSessions();
}

// Call this before the first AcceptSession. Each session gets its own copy of the two functions
// when it is created, so a later call changes only sessions accepted after it. The two interface
// pointers are not owned and must outlive the openings that use them.
void ServerSessionManager::SetCallbacks(ServerSession::DropSessionFunction dropSessionFunction,
                                        ServerSession::RpcFunction rpcFunction,
                                        IInitialAuthenticationCallbacksForRpc* authentication,
                                        IUserReportLoggingForRpc* reports)
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    impl_->dropSessionFunction = std::move(dropSessionFunction);
    impl_->rpcFunction = std::move(rpcFunction);
    impl_->authentication = authentication;
    impl_->reports = reports;
}

void ServerSessionManager::SetServerApplicationId(const Types::Identifiers::ServerApplicationID& serverApplicationID)
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    impl_->serverApplicationID = serverApplicationID;
    impl_->accepting = true;
}

void ServerSessionManager::AcceptSession(Pal::Network::Socket&& socket,
                                         const Types::Network::UploadDownloadLimits& serverMaxima,
                                         const boost::optional<Types::IO::ChannelType>& preferredChannelType,
                                         const std::string& fallbackCertificatePem, const std::string& fallbackKeyPem,
                                         std::chrono::steady_clock::time_point openingSince,
                                         const WakeRegistration& registerWake)
{
    Impl& impl = *impl_;
    ServerSession::Settings settings;
    // Read from the socket now, because Open takes the socket over below.
    settings.udpPort = impl.udpPortAllocator.GetPortForAddress(socket.GetLocalEndpoint().GetHost());
    settings.serverMaxima = serverMaxima;
    settings.preferredChannelType = preferredChannelType;
    settings.fallbackCertificatePem = fallbackCertificatePem;
    settings.fallbackKeyPem = fallbackKeyPem;
    settings.documentBudget = impl.documentBudget;
    // Asked only while the session opens, within this call.
    ServerSession* admitting = nullptr;
    settings.admitUser = [&impl, &admitting](const std::string& userName) {
        Pal::Threading::LockGuard lock(impl.mutex);
        impl.AdmitUser(admitting, userName);
    };
    std::unique_ptr<ServerSession> session;
    IInitialAuthenticationCallbacksForRpc* authentication = nullptr;
    IUserReportLoggingForRpc* reports = nullptr;
    {
        Pal::Threading::LockGuard lock(impl.mutex);
        // Refuses before any handshake work is done; the exception leaves the socket with the
        // caller.
        if (!impl.accepting)
            Pal::ThrowRuntimeException("The server is stopping.");
        settings.serverApplicationID = impl.serverApplicationID;
        session = std::make_unique<ServerSession>(impl.rpcFunction, impl.dropSessionFunction, std::move(settings));
        admitting = session.get();
        authentication = impl.authentication;
        reports = impl.reports;
        // Registered under the same lock that checked the accepting flag. DropAllSessions
        // therefore either comes first and the session is refused, or comes later and finds it
        // here to interrupt.
        impl.opening.emplace(session.get(), openingSince);
    }
    bool opened = false;
    {
        // Whoever may wake the opening forgets it before the session can go.
        struct Registered {
            const WakeRegistration& registerWake;
            // Runs on a normal end and on an exception alike. The session is declared outside this
            // block, so it still exists while the wake function is being withdrawn.
            ~Registered()
            {
                if (registerWake)
                    registerWake({});
            }
        } registered{registerWake};
        try {
            if (registerWake)
                registerWake([opening = session.get()] { opening->Interrupt(); });
            // Runs without the mutex: it waits on the client's network traffic, and the admitUser
            // callback takes the mutex itself.
            opened = session->Open(std::move(socket), authentication, reports);
        } catch (...) {
            // The failure may come after the login was admitted, so the user's place is given back
            // along with the opening entry.
            Pal::Threading::LockGuard lock(impl.mutex);
            impl.opening.erase(session.get());
            impl.ForgetUser(session.get());
            throw;
        }
    }
    Pal::Threading::LockGuard lock(impl.mutex);
    impl.opening.erase(session.get());
    // Three cases end here: no login succeeded (a session check, for example), the server began to
    // stop during the opening, or the ID is already held, in which case the older session stays.
    if (!opened || !impl.accepting || impl.sessions.count(session->GetSessionID()) != 0) {
        impl.ForgetUser(session.get());
        return; // the session is destroyed on the way out, after the lock
    }
    // Taken before the pointer moves into the map; the object itself stays where it is.
    ServerSession& kept = *session;
    impl.sessions.emplace(session->GetSessionID(), std::move(session));
    // Started after the session is in the table, so its first request can find it by ID, and under
    // the lock, so no drop can slip in before the thread starts.
    kept.StartRequestLoop();
}

// Lowering the number of sessions per user closes none of them: a user with 5 under a new limit of
// 3 keeps all 5, but cannot log in again until fewer than 3 are left.
void ServerSessionManager::SetLimits(std::size_t documentBudget, std::size_t sessionsPerUser)
{
    impl_->documentBudget->SetLimit(documentBudget);
    Pal::Threading::LockGuard lock(impl_->mutex);
    impl_->sessionsPerUser = sessionsPerUser;
}

// Interrupts under the mutex because AcceptSession must take it to remove an entry, which keeps
// each raw pointer valid here. The woken opening then fails on its own thread, and that thread
// cleans up.
void ServerSessionManager::InterruptOpeningsOlderThan(std::chrono::steady_clock::duration limit)
{
    const auto now = std::chrono::steady_clock::now();
    Pal::Threading::LockGuard lock(impl_->mutex);
    for (const auto& [session, started] : impl_->opening) {
        if (now - started > limit)
            session->Interrupt();
    }
}

// Throws when the ID is unknown, which includes a second drop and a session already taken by
// DropAllSessions.
void ServerSessionManager::DropSession(const SessionID& sessionID, IUserReportLoggingForRpc* reports)
{
    Impl& impl = *impl_;
    std::unique_ptr<ServerSession> session;
    {
        Pal::Threading::LockGuard lock(impl.mutex);
        // Called for its exception alone, so the iterator below is known to be valid.
        impl.Find(sessionID);
        const auto found = impl.sessions.find(sessionID);
        session = std::move(found->second);
        impl.sessions.erase(found);
        // The user's place is free at once, even though the session's thread may still be
        // finishing its last answer.
        impl.ForgetUser(session.get());
    }
    // It stops reading requests now; a request it is handling is still
    // answered (the one that dropped it, for instance). Only then is the
    // login reported done: a request sent after the report is not served.
    session->RequestStop();
    if (reports != nullptr && !session->IsAdministrativeClient())
        reports->ReportLoginDone(session->GetInfo().userName, sessionID, session->GetRemoteEndPointAddress());
    // Comes last because the report above still reads the session.
    impl.Reap(std::move(session));
}

// Must not run on a session's own thread, since destroying the sessions joins their threads.
void ServerSessionManager::DropAllSessions()
{
    Impl& impl = *impl_;
    std::map<SessionID, std::unique_ptr<ServerSession>> dropped;
    {
        Pal::Threading::LockGuard lock(impl.mutex);
        impl.accepting = false;
        dropped.swap(impl.sessions);
        for (const auto& entry : dropped)
            impl.ForgetUser(entry.second.get());
        for (const auto& opening : impl.opening)
            opening.first->Interrupt();
    }
    // Wakes all of them before the first join, so they wind down side by side instead of one after
    // another.
    for (auto& entry : dropped)
        entry.second->Interrupt();
    // Destroying each session joins its thread. This happens without the mutex, because a request
    // still being handled may need it to finish.
    dropped.clear();
    // The sessions dropped before are stopped too once this returns.
    try {
        // The reaper has a single thread, so this empty task is reached only after the sessions
        // queued before it.
        impl.reaper.Post([] {}).wait();
    } catch (const std::exception&) {
    }
}

// The lookup's exception is the whole result. The session may be dropped as soon as this returns,
// so later calls must still expect it to be gone.
void ServerSessionManager::FindSessionLocked(const SessionID& sessionID) const
{
    impl_->WithSession(sessionID, [](ServerSession&) {});
}

// The test runs with the mutex held, so it must not call back into the manager. It sees the name
// as the client sent it, not the lower-case key used for counting.
std::vector<SessionID> ServerSessionManager::FindSessionIDs(const TestUserName& test) const
{
    std::vector<SessionID> result;
    Pal::Threading::LockGuard lock(impl_->mutex);
    for (const auto& [sessionID, session] : impl_->sessions) {
        if (test(session->GetInfo().userName))
            result.push_back(sessionID);
    }
    return result;
}

Common::Rpc::MajorMinorVersion ServerSessionManager::GetSoftwareVersion(const SessionID& sessionID) const
{
    return impl_->WithSession(sessionID, [](ServerSession& session) { return session.GetSoftwareVersion(); });
}

std::int32_t ServerSessionManager::GetUdpPortForAddress(const std::string& address)
{
    return impl_->udpPortAllocator.GetPortForAddress(address);
}

void ServerSessionManager::StartTransfer(Transfer::ServerTransferRecord&& record)
{
    // Copied so that the lookup key does not refer into the record that the action moves away.
    const SessionID sessionID = record.sessionID;
    impl_->WithSession(sessionID, [&](ServerSession& session) { session.StartTransfer(std::move(record)); });
}

void ServerSessionManager::AttachTcpTributary(const SessionID& sessionID,
                                              const Common::Channel::LegacyTributaryHeader& header,
                                              Pal::Network::Socket&& socket,
                                              Transfer::ServerTransferMonitor::EndOfTransferCallback&& onEndOfTransfer,
                                              const std::string& peerHost)
{
    Common::Filer::WorkUnitList plan = impl_->BuildTributaryPlan(sessionID, header, peerHost);
    impl_->WithSession(sessionID, [&](ServerSession& session) {
        session.AttachTcpTributary(header, std::move(socket), std::move(onEndOfTransfer), peerHost, std::move(plan));
    });
}

void ServerSessionManager::AttachUdpTributary(const SessionID& sessionID,
                                              const Common::Channel::LegacyTributaryHeader& header,
                                              Pal::Network::UdtSocket&& socket,
                                              Transfer::ServerTransferMonitor::EndOfTransferCallback&& onEndOfTransfer,
                                              const std::string& peerHost)
{
    Common::Filer::WorkUnitList plan = impl_->BuildTributaryPlan(sessionID, header, peerHost);
    impl_->WithSession(sessionID, [&](ServerSession& session) {
        session.AttachUdpTributary(header, std::move(socket), std::move(onEndOfTransfer), peerHost, std::move(plan));
    });
}

void ServerSessionManager::CancelTransfer(const SessionID& sessionID, const Types::Identifiers::TransferID& transferID)
{
    // An ID that is not the session's current transfer changes nothing, and the caller is not
    // told; only an unknown session throws.
    impl_->WithSession(sessionID, [&](ServerSession& session) { session.CancelTransfer(transferID); });
}

void ServerSessionManager::SetBandwidthLimit(const SessionID& sessionID,
                                             const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit)
{
    impl_->WithSession(sessionID, [&](ServerSession& session) { session.SetBandwidthLimit(limit); });
}

void ServerSessionManager::SetTransferStatus(const SessionID& sessionID, const Common::Channel::OverallStatus& status,
                                             std::vector<Types::Job::PendingJobSnapshot>&& snapshots)
{
    // Both are set under one lock, so no other thread can see the new status with the old
    // snapshots.
    impl_->WithSession(sessionID, [&](ServerSession& session) {
        session.SetTransferStatus(status);
        session.SetPendingJobsSnapshots(std::move(snapshots));
    });
}

std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset> ServerSessionManager::GetFileEntries(
    const SessionID& sessionID, std::int32_t count) const
{
    return impl_->WithSession(sessionID, [&](ServerSession& session) {
        // A count of zero or less gives an empty list, but an unknown session still throws, as the
        // lookup comes first.
        return count < 1 ? std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset>()
                         : session.GetFileEntries(count);
    });
}

void ServerSessionManager::SetPendingDownloadFiles(const SessionID& sessionID,
                                                   std::vector<Types::IO::AbsoluteFileInformation>&& files)
{
    impl_->WithSession(sessionID, [&](ServerSession& session) { session.SetPendingDownloadFiles(std::move(files)); });
}

std::vector<Types::IO::AbsoluteFileInformation> ServerSessionManager::TakePendingDownloadFiles(
    const SessionID& sessionID)
{
    return impl_->WithSession(sessionID, [](ServerSession& session) { return session.TakePendingDownloadFiles(); });
}

Common::Channel::OverallStatus ServerSessionManager::GetOverallStatus(
    const SessionID& sessionID, std::vector<Common::Channel::DiskStatus>&& diskStatusList,
    std::int32_t mountPointsVersion, std::vector<Types::Job::PendingJobSnapshot>&& snapshots)
{
    return impl_->WithSession(sessionID, [&](ServerSession& session) {
        // Stored first, so the status is built with the new snapshots already in place, under the
        // same lock.
        session.SetPendingJobsSnapshots(std::move(snapshots));
        return session.BuildOverallStatus(std::move(diskStatusList), mountPointsVersion);
    });
}

std::vector<Common::Channel::OverallStatus> ServerSessionManager::GetOverallStatusOfSessions(
    const SessionID& sessionID, const std::vector<Common::Channel::DiskStatus>& diskStatusList,
    std::int32_t mountPointsVersion) const
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    // Throws when the asking session is unknown, before anything is built.
    const bool administrator = impl_->Find(sessionID).IsAdministrator();
    std::vector<Common::Channel::OverallStatus> result;
    for (const auto& [id, session] : impl_->sessions) {
        // An administrator gets every session except the administrative clients; anyone else gets
        // at most their own. A non-administrator asking from an administrative client would get an
        // empty list.
        if (session->IsAdministrativeClient() || (!administrator && id != sessionID))
            continue;
        // Each session consumes a list of its own, hence the copy per round.
        result.push_back(session->BuildOverallStatus(std::vector<Common::Channel::DiskStatus>(diskStatusList),
                                                     mountPointsVersion));
    }
    return result;
}

// Counts only sessions in the table, not those still opening or waiting for the reaper.
std::size_t ServerSessionManager::GetSessionCount() const
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    return impl_->sessions.size();
}

} // namespace Veltrane::Core::Server::Session
