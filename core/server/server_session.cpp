/*
 * Runs one client's control connection from the TLS handshake to the end of its request loop. Open
 * does the handshake, reads one request and either answers it and ends, or logs the user in and
 * keeps the stream; StartRequestLoop then starts a thread that reads a request, passes it to the
 * RPC function and writes the answer until a failure or a stop. Other threads end it through
 * Interrupt, which wakes whatever is blocked, or RequestStop, which lets a running request be
 * answered first. Both share state with the opening and the loop under interruptMutex. Data
 * connections are checked against the control connection's host and passed to the transfer
 * monitor.
 */
#include "core/server/server_session.h"

#include "core/common/rpc/envelope.h"
#include "core/common/rpc/message_reader.h"
#include "core/common/rpc/protocol/control/message_names.h"
#include "core/common/rpc/protocol/control/session_messages.h"
#include "core/common/rpc/version.h"
#include "core/server/document_budget.h"
#include "core/server/initial_authentication_callbacks.h"
#include "core/server/server_tls.h"
#include "core/server/smallest_bandwidth.h"
#include "core/server/user_report_logging.h"
#include "core/types/configuration/operating_system_type.h"
#include "core/types/io/part_file_in_use.h"
#include "core/types/io/storable_name.h"
#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/network/socket.h"
#include "pal/network/socket_functions.h"
#include "pal/network/ssl_stream.h"
#include "pal/network/udt_socket.h"
#include "pal/system/system_info.h"
#include "pal/text/peer_text.h"
#include "pal/text/string_utils.h"
#include "pal/threading/annotated_mutex.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>

namespace Veltrane::Core::Server::Session {

namespace Control = Common::Rpc::Protocol::Control;
using Types::Identifiers::SessionID;

namespace {

// The number the login response carries for this host's system. It is called inside the try of
// Authenticate, so on a system not listed here the exception turns into a refused login.
std::int32_t OperatingSystemType()
{
    namespace Os = Types::Configuration::OperatingSystemType;
    const std::string& name = Pal::System::SystemInfo::OperatingSystemName();
    if (name == "Windows")
        return Os::Windows;
    if (name == "Linux" || name == "FreeBSD")
        return Os::LinuxOrFreeBsd;
    if (name == "Darwin")
        return Os::Darwin;
    Pal::ThrowRuntimeException("Unsupported operating system string type: " + name);
}

// For answers whose real cause stays on the server: the client sees just this fixed text.
std::string ExceptionResponse(const char* message)
{
    return Common::Rpc::MakeExceptionResponse(std::runtime_error(message));
}

// A refusal whose own text the client is told.
std::string RefusalResponse(const std::exception& refused)
{
    if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning))
        Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Warning,
            "RPC server action refused: " + Pal::PeerText::Escape(refused.what()));
    return Common::Rpc::MakeExceptionResponse(refused);
}

} // namespace

// The login fields are filled by Open before the request thread exists, and that thread then reads
// them without a lock. The members marked GUARDED_BY are shared with the threads that interrupt or
// stop the session.
struct ServerSession::Impl {
    Impl(RpcFunction&& rpc, DropSessionFunction&& drop, Settings&& values)
        : rpcFunction(std::move(rpc)), dropSessionFunction(std::move(drop)), settings(std::move(values))
    {
    }

    // May be empty: each request is then answered with the general error.
    RpcFunction rpcFunction;
    // Runs on the request thread as its last step. It must leave the dropping to another thread,
    // because Stop joins this very thread.
    DropSessionFunction dropSessionFunction;
    Settings settings;

    // Empty until a login gets its new ID, and empty again when that login fails.
    SessionID sessionID;
    boost::optional<Types::Identifiers::ConnectionID> connectionID;
    Pal::Time::DateTimeOffset connectionTime;
    ServerSessionInfo info;
    std::string localEndPointAddress;
    std::string remoteEndPointAddress;
    // The control connection's peer address, which its data connections
    // must come from.
    std::string remoteHost;
    // The account whose part of the document budget the requests take, in
    // lower case: as the server counts one user's sessions.
    std::string budgetUser;
    Transfer::ServerTransferMonitor transferMonitor;
    std::vector<Types::IO::AbsoluteFileInformation> pendingDownloadFiles;
    std::vector<Types::Job::PendingJobSnapshot> pendingJobsSnapshots;

    // What Interrupt may wake: the socket while its handshake runs, then
    // the stream of the first request, then the session's own stream.
    Pal::Threading::Mutex interruptMutex;
    // Never reset: an interrupt that comes before there is anything to wake is found by the later
    // steps of Open.
    bool interrupted GUARDED_BY(interruptMutex) = false;
    // -1 when no handshake is running.
    int openingDescriptor GUARDED_BY(interruptMutex) = -1;
    // Points at a local variable of Open, so it must be null again before Open returns.
    Pal::Network::SslStream* openingStream GUARDED_BY(interruptMutex) = nullptr;
    // Moved in under interruptMutex, which Interrupt holds to wake it; the
    // request loop reads and writes it without the lock.
    Pal::Network::SslStream stream;
    // Set once at the end of a successful Open and never cleared; it also stops a second Open.
    bool streamReady GUARDED_BY(interruptMutex) = false;
    // A request read and not yet answered: a stop asked for meanwhile waits
    // until its answer is written.
    bool handling GUARDED_BY(interruptMutex) = false;
    bool stopRequested GUARDED_BY(interruptMutex) = false;

    std::thread thread;
    // Tested by the loop between two requests. It cannot end a read that is already waiting; that
    // takes an interrupt of the stream.
    std::atomic<bool> running{false};
    // True from the start of the thread until Stop has joined it.
    std::atomic<bool> started{false};

    bool Authenticate(Pal::Network::SslStream& local, const Control::AuthenticationRequest& request,
                      IInitialAuthenticationCallbacksForRpc& authentication, IUserReportLoggingForRpc& reports);
    void AnswerVerifySession(Pal::Network::SslStream& local, const Control::VerifySessionRequest& request,
                             IInitialAuthenticationCallbacksForRpc& authentication);
    void ControllerLoop();
    bool ProcessNextRequest();
    std::tuple<std::string, bool> PerformRpcAction(const std::string& text);
};

ServerSession::ServerSession(RpcFunction rpcFunction, DropSessionFunction dropSessionFunction, Settings settings)
    : impl_(std::make_unique<Impl>(std::move(rpcFunction), std::move(dropSessionFunction), std::move(settings)))
{
}

ServerSession::~ServerSession()
{
    // The request thread uses this object, so it is joined before anything is destroyed. For a
    // session opened but never started, this returns at once and the interrupt below does the
    // waking.
    Stop();
    // Closing a stream then never waits for the peer.
    Interrupt();
}

// Returns true when a user is logged in and the stream is kept, false when the connection got its
// answer and is finished. A failed handshake or an unreadable first request leaves as an
// exception, with no answer written.
bool ServerSession::Open(Pal::Network::Socket&& socket, IInitialAuthenticationCallbacksForRpc* authentication,
                         IUserReportLoggingForRpc* reports)
{
    Pal::ThrowIfNull(authentication, "authentication");
    Pal::ThrowIfNull(reports, "reports");
    Impl& impl = *impl_;
    {
        Pal::Threading::LockGuard lock(impl.interruptMutex);
        if (impl.streamReady)
            Pal::ThrowRuntimeException("The session is open already.");
    }
    // The end points are read now because the socket is moved into the TLS stream below.
    impl.localEndPointAddress = socket.GetLocalEndpoint().ToString();
    impl.remoteEndPointAddress = socket.GetRemoteEndpoint().ToString();
    impl.remoteHost = socket.GetRemoteEndpoint().GetHost();

    Pal::Network::SslStream local;
    // Declared after the stream, so it ends first: nothing may wake a
    // descriptor or stream that is about to close, and a stream that is not
    // kept is woken first so that closing it never waits for a silent peer.
    struct OpeningGuard {
        Impl& impl;
        Pal::Network::SslStream& local;
        bool kept = false;
        ~OpeningGuard()
        {
            // Clearing both under the lock means that an Interrupt running at the same time either
            // finishes first or finds nothing to wake.
            Pal::Threading::LockGuard lock(impl.interruptMutex);
            impl.openingDescriptor = -1;
            impl.openingStream = nullptr;
            if (!kept)
                local.Interrupt();
        }
    } guard{impl, local};
    {
        Pal::Threading::LockGuard lock(impl.interruptMutex);
        // Test and publication share one lock: an earlier Interrupt is seen here, and a later one
        // finds the descriptor.
        if (impl.interrupted)
            Pal::ThrowRuntimeException("Session stopped while opening.");
        impl.openingDescriptor = socket.GetDescriptor();
    }
    // The handshake can wait for the peer, so it runs without the lock; otherwise Interrupt could
    // not get in to wake it.
    Pal::Network::SslStream opened = CreateServerTlsStream(std::move(socket), impl.settings.fallbackCertificatePem,
                                                           impl.settings.fallbackKeyPem);
    {
        // Descriptor and stream change places under one lock, so there is no moment in which
        // Interrupt finds neither. An interrupt that came during the handshake is passed on to the
        // new stream.
        Pal::Threading::LockGuard lock(impl.interruptMutex);
        local = std::move(opened);
        impl.openingDescriptor = -1;
        impl.openingStream = &local;
        if (impl.interrupted)
            local.Interrupt();
    }

    // This peer has not logged in yet, so its message has a limit of its own, separate from that
    // of the request loop.
    const std::string text = Common::Rpc::ReadEntireXmlMessage(local, Common::Rpc::FirstRequestMaximumSize);
    tinyxml2::XMLDocument document;
    const tinyxml2::XMLElement* message = Common::Rpc::ParseRequestPayload(text, &document);
    const std::string name = message->Name();
    // A session check needs no login of its own: it is answered on this connection, and no session
    // comes of it.
    if (name == Control::MessageNames::VerifySession) {
        impl.AnswerVerifySession(local, *Control::ReadVerifySessionRequest(message), *authentication);
        return false;
    }
    if (name != Control::MessageNames::Authentication) {
        local.Write(ExceptionResponse("Invalid request while trying to connect to server."));
        return false;
    }
    if (!impl.Authenticate(local, *Control::ReadAuthenticationRequest(message), *authentication, *reports))
        return false;
    impl.connectionTime = Pal::Time::DateTimeOffset::Now();
    // Declared after the guard, so it is released first. The guard's destructor takes the same
    // mutex and would block forever if this lock were still held.
    Pal::Threading::LockGuard lock(impl.interruptMutex);
    impl.stream = std::move(local);
    impl.openingStream = nullptr;
    impl.streamReady = true;
    guard.kept = true;
    // An interrupt during the login had only the local stream to wake; it is repeated on the
    // stream that is kept. Open still returns true, and the request loop meets the interrupted
    // stream.
    if (impl.interrupted)
        impl.stream.Interrupt();
    return true;
}

void ServerSession::StartRequestLoop()
{
    Impl& impl = *impl_;
    bool ready = false;
    {
        Pal::Threading::LockGuard lock(impl.interruptMutex);
        ready = impl.streamReady;
    }
    // Refuses a session without a login as well as a second start: assigning to a thread that is
    // still joinable would end the process.
    if (!ready || impl.started)
        Pal::ThrowRuntimeException("The session is not open.");
    // Set before the thread starts, or the loop could find it false and end without reading a
    // request.
    impl.running = true;
    impl.thread = std::thread([this] { impl_->ControllerLoop(); });
    impl.started = true;
}

// The callback reports a session it does not accept by throwing, and the client is told the text
// of that failure. The write stands outside the try, so a failed write leaves through Open.
void ServerSession::Impl::AnswerVerifySession(Pal::Network::SslStream& local,
                                              const Control::VerifySessionRequest& request,
                                              IInitialAuthenticationCallbacksForRpc& authentication)
{
    std::string response;
    try {
        authentication.VerifySession(request.sessionID);
        Control::VerifySessionResponse answer;
        Control::SetResponseHeader(request, answer);
        // The server side's "host:port" of this connection, as read at the start of Open.
        answer.connectionCookie = localEndPointAddress;
        response = Control::WriteVerifySessionResponse(answer);
    } catch (const std::exception& failure) {
        response = Common::Rpc::MakeExceptionResponse(failure);
    }
    local.Write(response);
}

// Checks the login, the administrative right and the admission in this order, then fills the
// session and answers. Failures in any of these steps lead to one fixed answer, so the client does
// not learn which step refused it; the reason goes to the user report and the trace.
bool ServerSession::Impl::Authenticate(Pal::Network::SslStream& local, const Control::AuthenticationRequest& request,
                                       IInitialAuthenticationCallbacksForRpc& authentication,
                                       IUserReportLoggingForRpc& reports)
{
    // Logins of administrative clients are left out of the user report, both the successes and the
    // failures.
    const bool administrativeClient =
        request.clientType == Types::Configuration::ClientType::Administrative;
    try {
        Common::User::UserAccountData account;
        std::vector<std::string> shareNames;
        // A client that sends both IDs logs in by them and its password is not used; with one of
        // them missing, the login goes by name and password.
        if (request.clientApplicationID && request.connectionID) {
            // Cleared first and set after the call, so a refused login leaves no connection ID
            // behind.
            connectionID.reset();
            authentication.AuthenticateUserAlternate(settings.serverApplicationID, *request.clientApplicationID,
                                                     request.username, *request.connectionID, account, shareNames,
                                                     remoteEndPointAddress);
            connectionID = request.connectionID;
        } else {
            authentication.AuthenticateUser(settings.serverApplicationID, request.clientApplicationID,
                                            request.username, request.cleartextPassword, account, connectionID,
                                            shareNames, remoteEndPointAddress);
        }
        // The client type is only what the client claims; the account decides whether it may be
        // used.
        if (administrativeClient && !account.IsAdministrator())
            Pal::ThrowRuntimeException("User does not have administrative privilege: " + account.GetUserName());
        // The account's own name counts for admission and budget, with the name sent as the
        // fallback. If the client sends "anna" and the account says "Anna.B", admission gets
        // "Anna.B" and the budget "anna.b", while info.userName stays "anna".
        const std::string& accountName = account.GetUserName().empty() ? request.username : account.GetUserName();
        // Optional. It refuses a user by throwing, which takes the same path as a wrong password.
        if (settings.admitUser)
            settings.admitUser(accountName);
        budgetUser = Pal::StringUtils::ToLower(accountName);

        info.userName = request.username;
        sessionID = SessionID::NewID();
        info.softwareVersion = Common::Rpc::MajorMinorVersion::Parse(request.softwareVersionText);
        info.clientType = Types::Configuration::ToNumber(request.clientType);
        info.isAdministrator = account.IsAdministrator();
        info.isReadOnly = account.IsReadOnly();

        // Upload and download are limited separately, each from the server's maximum and the
        // account's.
        const Types::Network::UploadDownloadLimits& user = account.GetUploadDownloadLimits();
        const Types::Network::UploadDownloadLimits limits(
            SmallestBandwidth(settings.serverMaxima.GetUploadMaximum(), user.GetUploadMaximum()),
            SmallestBandwidth(settings.serverMaxima.GetDownloadMaximum(), user.GetDownloadMaximum()));

        Control::AuthenticationResponse response;
        Control::SetResponseHeader(request, response);
        response.veltraneID = settings.serverApplicationID;
        response.sessionID = sessionID;
        response.connectionID = connectionID;
        response.mountPointNames = shareNames;
        response.softwareVersionText = Common::Rpc::GetProductVersionString();
        response.uploadDownloadLimits = limits;
        response.udpPort = settings.udpPort;
        response.isAdministrator = info.isAdministrator;
        response.isReadOnly = info.isReadOnly;
        response.operatingSystemType = OperatingSystemType();
        response.downloadsRequireConfirmation = true;
        response.preferredChannelType = settings.preferredChannelType;
        // Written before the success is reported: if the client is gone, the write throws and the
        // login is reported as a failure.
        local.Write(Control::WriteAuthenticationResponse(response));
        if (!administrativeClient)
            reports.ReportLoginSuccess(request.username, sessionID, remoteEndPointAddress);
        return true;
    } catch (const std::exception& failure) {
        if (!administrativeClient)
            reports.ReportLoginFailure(request.username, remoteEndPointAddress, failure.what());
        if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Info))
            Pal::Diagnostics::Trace(
                Pal::Diagnostics::TraceLevel::Info, "Authentication failure: " + Pal::PeerText::Escape(failure.what()));
    }
    // The ID may have been given out above before a later step failed; a session that is not
    // logged in must not show one.
    sessionID = SessionID();
    try {
        local.Write(ExceptionResponse("Cannot authenticate user."));
    } catch (const std::exception&) {
        // The client is gone; the connection closes anyway.
    }
    return false;
}

// A failed read or write ends the loop. Failures of the request's action do not get this far, as
// PerformRpcAction turns them into answers. However the loop ends, the server is asked to drop the
// session.
void ServerSession::Impl::ControllerLoop()
{
    while (running) {
        try {
            if (ProcessNextRequest())
                break;
        } catch (const std::exception& failure) {
            if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Failure))
                Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Failure,
                    "Controller operator operation failed: " + Pal::PeerText::Escape(failure.what()));
            break;
        }
    }
    running = false;
    // An exception that leaves a thread's function ends the process, so a failed drop is caught
    // here.
    try {
        dropSessionFunction(sessionID);
    } catch (const std::exception& failure) {
        // The server is stopping; its stop drops every session.
        if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Info))
            Pal::Diagnostics::Trace(
                Pal::Diagnostics::TraceLevel::Info, std::string("Session drop not queued: ") + failure.what());
    }
}

// Reads, performs and answers one request. True ends the loop, either because a stop was asked for
// or because the RPC function wants the connection closed.
bool ServerSession::Impl::ProcessNextRequest()
{
    // What the document's buffer holds counts against the server's budget,
    // before it holds it, until the document is answered.
    boost::optional<DocumentBudget::Charge> charge;
    Common::Rpc::HoldingReporter hold;
    // Without a budget the hook stays empty and nothing is counted. The charge is made per user,
    // so several sessions of one account draw on the same part.
    if (settings.documentBudget) {
        charge.emplace(*settings.documentBudget, budgetUser);
        hold = [&charge](std::size_t bytes) { charge->Hold(bytes); };
    }
    const std::string text = Common::Rpc::ReadEntireXmlMessage([this] { return stream.Read(); },
                                                               Common::Rpc::MessageMaximumSize, hold);
    {
        Pal::Threading::LockGuard lock(interruptMutex);
        // A stop that came during the read wins: the request is neither performed nor answered.
        // Otherwise handling is set under the same lock, and from then on RequestStop leaves the
        // stream alone.
        if (stopRequested)
            return true;
        handling = true;
    }
    // Runs after the answer is written, and also when the write throws. It makes up for the
    // interrupt that RequestStop held back, so the loop does not go on to wait for another
    // request.
    struct Answered {
        Impl& impl;
        ~Answered()
        {
            Pal::Threading::LockGuard lock(impl.interruptMutex);
            impl.handling = false;
            if (impl.stopRequested)
                impl.stream.Interrupt();
        }
    } answered{*this};
    auto [response, close] = PerformRpcAction(text);
    stream.Write(response);
    return close;
}

// Gives the response text and whether to close the connection. A failed action closes nothing: the
// client gets an error and may send its next request.
std::tuple<std::string, bool> ServerSession::Impl::PerformRpcAction(const std::string& text)
{
    try {
        // Thrown inside the try, so a missing function is answered like a failure of the action.
        if (!rpcFunction)
            throw std::bad_function_call();
        return rpcFunction(text, sessionID, info.userName, localEndPointAddress, remoteEndPointAddress);
    } catch (const Types::IO::PartFileInUseException& refused) {
        // The refusals the client shows as they are: each names only a
        // path inside what the client asked for, and tells the user which
        // file is busy, which name this server cannot send, or which
        // entry it may not read.
        return {RefusalResponse(refused), false};
    } catch (const Types::IO::UnsendableNameException& refused) {
        return {RefusalResponse(refused), false};
    } catch (const Types::IO::UnreadableEntryException& refused) {
        return {RefusalResponse(refused), false};
    } catch (const std::exception& failure) {
        // A failure text may quote what the peer sent: one line, whatever it held.
        if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning))
            Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Warning,
                "RPC server action exception: " + Pal::PeerText::Escape(failure.what()));
    }
    // Reached only after the last catch; the cause is in the trace, not in the answer.
    return {ExceptionResponse("Internal Server Error."), false};
}

// Ends the session's waiting at once, even in the middle of a request, and does not join the
// thread. It may be called at any time, before Open too, and more than once.
void ServerSession::Interrupt()
{
    Impl& impl = *impl_;
    Pal::Threading::LockGuard lock(impl.interruptMutex);
    impl.interrupted = true;
    // The stream is preferred once it exists. During the handshake there is only the descriptor,
    // which is shut down and not closed, because the handshake still owns it.
    if (impl.openingStream != nullptr)
        impl.openingStream->Interrupt();
    else if (impl.openingDescriptor >= 0)
        Pal::Network::SocketShutdown(impl.openingDescriptor);
    if (impl.streamReady)
        impl.stream.Interrupt();
}

// Asks for the end without waiting for it. An idle loop is woken here; one that is handling a
// request is woken by the end of ProcessNextRequest, after its answer.
void ServerSession::RequestStop()
{
    Impl& impl = *impl_;
    Pal::Threading::LockGuard lock(impl.interruptMutex);
    impl.stopRequested = true;
    if (impl.streamReady && !impl.handling)
        impl.stream.Interrupt();
}

// Asks for the stop and waits until the loop has ended, which includes the answer to a running
// request. The request thread must not call this, since a thread cannot join itself.
void ServerSession::Stop()
{
    Impl& impl = *impl_;
    if (!impl.started)
        return;
    // Comes before running is cleared, and is needed as well: the flag alone would leave a loop
    // that waits in a read unaware of the stop.
    RequestStop();
    impl.running = false;
    if (impl.thread.joinable()) {
        try {
            impl.thread.join();
        } catch (const std::exception& failure) {
            if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Info))
                Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Info,
                    std::string("Work Scheduler join exception during stop ") + failure.what() + " continuing");
        }
    }
    impl.started = false;
}

const SessionID& ServerSession::GetSessionID() const
{
    return impl_->sessionID;
}

const ServerSessionInfo& ServerSession::GetInfo() const
{
    return impl_->info;
}

// Tells which kind of client logged in, not what the account may do: an administrator with an
// ordinary client gives false here and true from IsAdministrator.
bool ServerSession::IsAdministrativeClient() const
{
    return impl_->info.clientType == Types::Configuration::ToNumber(Types::Configuration::ClientType::Administrative);
}

bool ServerSession::IsAdministrator() const
{
    return impl_->info.isAdministrator;
}

const Common::Rpc::MajorMinorVersion& ServerSession::GetSoftwareVersion() const
{
    return impl_->info.softwareVersion;
}

const std::string& ServerSession::GetLocalEndPointAddress() const
{
    return impl_->localEndPointAddress;
}

const std::string& ServerSession::GetRemoteEndPointAddress() const
{
    return impl_->remoteEndPointAddress;
}

const Pal::Time::DateTimeOffset& ServerSession::GetConnectionTime() const
{
    return impl_->connectionTime;
}

void ServerSession::StartTransfer(Transfer::ServerTransferRecord&& record)
{
    impl_->transferMonitor.Start(impl_->info.userName, impl_->remoteEndPointAddress, std::move(record));
}

namespace {

// Compares the host texts without ports, so a data connection from another port of the same host
// passes. An empty host is refused even if the session's is empty too.
void CheckPeer(const std::string& peerHost, const std::string& sessionHost)
{
    if (peerHost.empty() || peerHost != sessionHost)
        Pal::ThrowRuntimeException("Data connection address does not match its session: " + peerHost);
}

} // namespace

Transfer::ServerTransferMonitor::PlanSource ServerSession::GetTributaryPlanSource(
    const Common::Channel::LegacyTributaryHeader& header, const std::string& peerHost) const
{
    CheckPeer(peerHost, impl_->remoteHost);
    return impl_->transferMonitor.GetPlanSource(header);
}

void ServerSession::AttachTcpTributary(const Common::Channel::LegacyTributaryHeader& header,
                                       Pal::Network::Socket&& socket,
                                       Transfer::ServerTransferMonitor::EndOfTransferCallback&& onEndOfTransfer,
                                       const std::string& peerHost, Common::Filer::WorkUnitList&& plan)
{
    // Checked before the socket is moved on, so on a mismatch the caller still owns it.
    CheckPeer(peerHost, impl_->remoteHost);
    impl_->transferMonitor.AttachTcpTributary(header, std::move(socket), std::move(onEndOfTransfer), std::move(plan));
}

void ServerSession::AttachUdpTributary(const Common::Channel::LegacyTributaryHeader& header,
                                       Pal::Network::UdtSocket&& socket,
                                       Transfer::ServerTransferMonitor::EndOfTransferCallback&& onEndOfTransfer,
                                       const std::string& peerHost, Common::Filer::WorkUnitList&& plan)
{
    CheckPeer(peerHost, impl_->remoteHost);
    impl_->transferMonitor.AttachUdpTributary(header, std::move(socket), std::move(onEndOfTransfer), std::move(plan));
}

bool ServerSession::GetTransferStatus(Common::Channel::TransferStatusRecord& record) const
{
    return impl_->transferMonitor.GetStatus(record);
}

void ServerSession::SetBandwidthLimit(const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit)
{
    impl_->transferMonitor.SetBandwidthLimit(limit);
}

void ServerSession::SetTransferStatus(const Common::Channel::OverallStatus& status)
{
    impl_->transferMonitor.SetTransferStatus(status);
}

bool ServerSession::CancelTransfer(const Types::Identifiers::TransferID& transferID)
{
    // An empty ID is turned away first, so it cannot match a monitor whose own ID is empty. A
    // cancel for another transfer returns false and leaves the current one running.
    if (transferID.IsEmpty() || impl_->transferMonitor.GetTransferID() != transferID)
        return false;
    impl_->transferMonitor.Close();
    return true;
}

std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset> ServerSession::GetFileEntries(
    std::int32_t maximumCount) const
{
    return impl_->transferMonitor.GetFileEntries(maximumCount);
}

void ServerSession::SetPendingDownloadFiles(std::vector<Types::IO::AbsoluteFileInformation>&& files)
{
    // Replaces a list that was not taken yet; the two are not joined.
    impl_->pendingDownloadFiles = std::move(files);
}

std::vector<Types::IO::AbsoluteFileInformation> ServerSession::TakePendingDownloadFiles()
{
    // Leaves an empty list behind, so a second take without a new list gets no files.
    return std::exchange(impl_->pendingDownloadFiles, {});
}

void ServerSession::SetPendingJobsSnapshots(std::vector<Types::Job::PendingJobSnapshot>&& snapshots)
{
    impl_->pendingJobsSnapshots = std::move(snapshots);
}

// Puts the session's data and its transfer into one status. The disk list is moved in, while the
// job snapshots are passed without a move and stay with the session for the next status.
Common::Channel::OverallStatus ServerSession::BuildOverallStatus(
    std::vector<Common::Channel::DiskStatus>&& diskStatusList, std::int32_t mountPointsVersion) const
{
    const Impl& impl = *impl_;
    // Stays null when the monitor has no status to give, which tells the receiver that there is no
    // transfer part.
    std::unique_ptr<Common::Channel::TransferStatusRecord> transfer;
    Common::Channel::TransferStatusRecord record;
    if (impl.transferMonitor.GetStatus(record))
        transfer = std::make_unique<Common::Channel::TransferStatusRecord>(std::move(record));
    return Common::Channel::OverallStatus(impl.sessionID, impl.connectionTime, impl.info.userName,
                                          impl.settings.serverApplicationID, impl.localEndPointAddress,
                                          impl.remoteEndPointAddress, std::move(diskStatusList), mountPointsVersion,
                                          std::move(transfer), impl.pendingJobsSnapshots);
}

} // namespace Veltrane::Core::Server::Session
