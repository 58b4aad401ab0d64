/*
 * Runs the server's listening side: it settles which interfaces to listen on, then gives each one
 * a control, a TCP data and a UDP data listener on threads of their own. An accepted connection
 * needs a ticket from the pending limits and then moves to a worker, so a slow peer does not hold
 * up the accept loop. Control workers open a session; data workers read a header and pass the
 * connection to the session it names. The loops end once the shared running flag turns false.
 * UpdateListenInterfaces has to come before StartListeners, which walks the list it fills.
 */
#include "core/server/server_main_impl.h"

#include "core/server/data_connection_header.h"
#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/network/host_lookup.h"
#include "pal/network/socket.h"
#include "pal/network/socket_functions.h"
#include "pal/network/udt_epoll_acceptor.h"
#include "pal/network/udt_socket.h"
#include "pal/text/peer_text.h"

#include <chrono>
#include <exception>
#include <future>
#include <string>
#include <thread>
#include <utility>

namespace Veltrane::Core::Server {

namespace {

using ImplPointer = std::shared_ptr<ServerMain::Impl>;
using Pal::Network::NetworkInterface;

void Trace(int level, const std::string& text)
{
    if (Pal::Diagnostics::IsTraceEnabled(level))
        Pal::Diagnostics::Trace(level, text);
}

void TraceListening(const char* name, const std::string& address, int port)
{
    Trace(Pal::Diagnostics::TraceLevel::Detail,
        std::string(name) + ": listening on " + address + ":" + std::to_string(port));
}

void PauseAfterFailure()
{
    // A stream of bad connections cannot spin the listener.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

std::string RefusedText(const char* kind, const std::string& host)
{
    return std::string("Refused ") + kind + " connection from " + host +
           ": too many connections that have not yet identified themselves";
}

void TraceRefused(const char* kind, const std::string& host)
{
    Trace(Pal::Diagnostics::TraceLevel::Detail, RefusedText(kind, host));
}

// Gives a place back when it goes out of scope.
struct GiveBack {
    // A reference, so the ticket it names has to outlive this guard; assigning an empty ticket
    // over it is what gives up the place.
    PendingConnectionLimits::Ticket& ticket;
    ~GiveBack() { ticket = PendingConnectionLimits::Ticket(); }
};

// A data connection that has its header goes to its session's transfer.
template <typename Connection>
void HandOverDataConnection(const ImplPointer& impl, Connection& connection, const std::string& peerHost,
                            PendingConnectionLimits::Ticket& ticket)
{
    // The place goes back (and nothing may wake the connection) before the
    // connection is handed over or closed.
    GiveBack giveBack{ticket};
    // The TCP wake keeps only the descriptor number, and the UDP wake a reference to the
    // connection. Neither may outlive the connection: a closed descriptor's number can be reused,
    // and the reference would dangle.
    if constexpr (std::is_same_v<Connection, Pal::Network::Socket>)
        ticket.SetWake([descriptor = connection.GetDescriptor()] { Pal::Network::SocketShutdown(descriptor); });
    else
        ticket.SetWake([&connection] { connection.Interrupt(); });
    try {
        // One absolute deadline covers the whole header, so a peer that sends a byte at a time
        // gains no extra time. The steady clock keeps it unaffected by changes to the system time.
        const auto deadline = std::chrono::steady_clock::now() + DataHeaderDeadline;
        const Common::Channel::LegacyTributaryHeader header =
            ReadDataConnectionHeader(connection, deadline, impl->running);
        // Clears the ticket before std::move below takes the connection away. The guard then
        // repeats this on an empty ticket; it matters when reading the header throws and this line
        // is skipped.
        ticket = PendingConnectionLimits::Ticket();
        if constexpr (std::is_same_v<Connection, Pal::Network::Socket>)
            impl->sessionManager.AttachTcpTributary(header.GetSessionID(), header, std::move(connection),
                                                    impl->MakeEndOfTransferFunction(), peerHost);
        else
            impl->sessionManager.AttachUdpTributary(header.GetSessionID(), header, std::move(connection),
                                                    impl->MakeEndOfTransferFunction(), peerHost);
    } catch (const std::exception& failure) {
        // The failure stops here, on the worker, and costs only this one connection. The text is
        // escaped because it may carry what the peer sent.
        Trace(Pal::Diagnostics::TraceLevel::Info,
            "Server data channel accept failure: " + Pal::PeerText::Escape(failure.what()));
    }
}

template <typename Connection>
void StartHeaderWorker(const ImplPointer& impl, Connection&& accepted, const std::string& peerHost,
                       PendingConnectionLimits::Ticket&& ticket)
{
    // Connection and ticket are moved in once and then shared, which leaves the lambda below
    // copyable. The captured impl keeps the server's state alive for as long as the worker has it.
    auto connection = std::make_shared<Connection>(std::move(accepted));
    auto held = std::make_shared<PendingConnectionLimits::Ticket>(std::move(ticket));
    impl->headerWorkers.Start([impl, connection, held, peerHost] {
        HandOverDataConnection(impl, *connection, peerHost, *held);
    });
}

// Accepts TCP connections until the server stops; each goes to the
// handler, and a failure of the accept or the handler is traced and
// followed by a pause. onWake runs after every wait.
template <typename OnAccepted>
void TcpAcceptLoop(const ImplPointer& impl, Pal::Network::Socket& listener, const char* failureText,
                   const std::function<void()>& onWake, OnAccepted&& onAccepted)
{
    // A failure in onWake or Poll is outside the try: it ends the loop, and the listener's future
    // carries it to Stop.
    while (impl->running) {
        if (onWake)
            onWake();
        // A wait without a connection goes back to the loop's test, so a stopping server is
        // noticed within about one ListenerWaitMilliseconds.
        if (!listener.Poll(ListenerWaitMilliseconds, 0))
            continue;
        try {
            onAccepted(listener.Accept(5));
        } catch (const std::exception& failure) {
            Trace(Pal::Diagnostics::TraceLevel::Info, failureText + Pal::PeerText::Escape(failure.what()));
            PauseAfterFailure();
        }
    }
}

// A control connection turned away: traced at the normal level once a
// minute for its address, and at the detail level in between.
void TraceControlRefused(ServerMain::Impl& impl, const std::string& host, std::chrono::steady_clock::time_point now)
{
    // Noted before the trace level is looked at, so the refusal is counted even when no line is
    // written.
    const RefusalReports::Verdict verdict = impl.controlRefusals.Note(host, now);
    const int level = verdict.report ? Pal::Diagnostics::TraceLevel::Info : Pal::Diagnostics::TraceLevel::Detail;
    if (!Pal::Diagnostics::IsTraceEnabled(level))
        return;
    std::string text = RefusedText("control", host);
    // After one reported refusal and four unreported ones, the next report would end with "(4 more
    // refused since the last report)"; with none in between, nothing is added.
    if (verdict.unreported != 0)
        text += " (" + std::to_string(verdict.unreported) + " more refused since the last report)";
    Pal::Diagnostics::Trace(level, text);
}

// What an accepted control connection needs for its opening, read on the
// listener's thread when it was accepted.
struct ControlOpening {
    // Shared because this struct is copied into the admission callback and again into the worker.
    // All copies name the same socket, which is moved out once, when the session is accepted.
    std::shared_ptr<Pal::Network::Socket> connection;
    // The opening time limit counts from here, so time spent waiting for a place uses up part of
    // it.
    std::chrono::steady_clock::time_point acceptedAt;
    boost::optional<Types::IO::ChannelType> preferred;
    std::string certificatePem;
    std::string keyPem;
    Types::Network::UploadDownloadLimits maxima;
};

// The opening runs on a worker of its own; its place goes back before the
// worker ends, so that a connection waiting for it starts at once.
void StartOpening(const ImplPointer& impl, const ControlOpening& opening, PendingConnectionLimits::Ticket&& ticket)
{
    auto held = std::make_shared<PendingConnectionLimits::Ticket>(std::move(ticket));
    impl->openingWorkers.Start([impl, opening, held] {
        // Stands outside the try, so the place goes back after a failed opening as well as after a
        // good one, without waiting for the lambda and its captured ticket to be destroyed.
        GiveBack giveBack{*held};
        try {
            // The last argument lets the session manager set the ticket's wake function once it
            // has something to wake. It refers to the ticket that this lambda's own shared pointer
            // keeps alive.
            impl->sessionManager.AcceptSession(
                std::move(*opening.connection), opening.maxima, opening.preferred, opening.certificatePem,
                opening.keyPem, opening.acceptedAt,
                [&held = *held](std::function<void()> wake) { held.SetWake(std::move(wake)); });
        } catch (const std::exception& failure) {
            // The opening's failure may quote what the peer sent.
            Trace(Pal::Diagnostics::TraceLevel::Info, "Server poll failure: " + Pal::PeerText::Escape(failure.what()));
        }
    });
}

void ControlChannelPollLoop(const ImplPointer& impl, Pal::Network::Socket& listener)
{
    // The listener's wake-ups also end the openings that take too long, and
    // the waits for a place that do.
    const auto endSlowOpenings = [&impl] {
        const auto now = std::chrono::steady_clock::now();
        // Openings already running are interrupted here; those still waiting for a place are
        // dropped below and traced just like connections refused on arrival.
        impl->sessionManager.InterruptOpeningsOlderThan(impl->openingTimeLimit);
        for (const std::string& host : impl->pendingControl->DropExpiredWaiting(now))
            TraceControlRefused(*impl, host, now);
    };
    TcpAcceptLoop(impl, listener, "Server poll failure: ", endSlowOpenings, [&impl](Pal::Network::Socket&& accepted) {
        ControlOpening opening;
        opening.acceptedAt = std::chrono::steady_clock::now();
        // The host is read before the socket is moved into the opening, after which accepted no
        // longer stands for the connection.
        const std::string host = accepted.GetRemoteEndpoint().GetHost();
        IServerConfigurationCallback& configuration = impl->callbacks.Configuration();
        opening.preferred = configuration.GetPreferredChannelType();
        opening.certificatePem = configuration.GetFallbackCertificatePem();
        opening.keyPem = configuration.GetFallbackPrivateKeyPem();
        opening.maxima = impl->callbacks.GetServerMaxima();
        opening.connection = std::make_shared<Pal::Network::Socket>(std::move(accepted));
        // A connection that waits holds no reference to the server's state.
        const std::weak_ptr<ServerMain::Impl> weak = impl;
        // The callback runs when the connection gets its place. The deadline is absolute: with a
        // limit of 30 seconds, a connection accepted at second 10 stops waiting at second 40. The
        // pending limits belong to the server's state, so a strong pointer in a waiting callback
        // would make that state keep itself alive.
        const auto admission = impl->pendingControl->Admit(
            host, opening.acceptedAt + impl->openingTimeLimit, [weak, opening](PendingConnectionLimits::Ticket&& ticket) {
                // A place may come free while the server stops or after its state is gone. Then no
                // worker is started, and the ticket goes with the callback.
                const ImplPointer server = weak.lock();
                if (server && server->running)
                    StartOpening(server, opening, std::move(ticket));
            });
        if (admission == PendingConnectionLimits::Admission::Refused)
            TraceControlRefused(*impl, host, opening.acceptedAt);
    });
}

void DataChannelTcpAcceptLoop(const ImplPointer& impl, Pal::Network::Socket& listener)
{
    TcpAcceptLoop(impl, listener, "Server data channel accept failure: ", {}, [&impl](Pal::Network::Socket&& accepted) {
        const std::string host = accepted.GetRemoteEndpoint().GetHost();
        // Data connections do not wait for a place as control connections can: an empty ticket
        // means refusal on the spot.
        PendingConnectionLimits::Ticket ticket = impl->pendingData->TryAdmit(host);
        if (!ticket) {
            TraceRefused("TCP data", host);
            return;
        }
        StartHeaderWorker(impl, std::move(accepted), host, std::move(ticket));
    });
}

void DataChannelUdpSocketAcceptLoop(const ImplPointer& impl, Pal::Network::UdtSocket&& listener)
{
    Pal::Network::UdtEpollAcceptor acceptor(std::move(listener));
    const auto onAccepted = [&impl](Pal::Network::UdtSocket&& accepted) {
        const std::string host = accepted.GetRemoteHost();
        PendingConnectionLimits::Ticket ticket = impl->pendingData->TryAdmit(host);
        if (!ticket) {
            // Each transport connection holds its buffers: let it go at once.
            accepted.Close();
            TraceRefused("UDP data", host);
            return;
        }
        // Linger and timeouts are set before the worker starts, because it begins to read the
        // header at once.
        accepted.SetLinger(false);
        accepted.SetSendTimeout(5);
        accepted.SetReceiveTimeout(5);
        StartHeaderWorker(impl, std::move(accepted), host, std::move(ticket));
    };
    // Each pass is a bounded wait, so running is tested again between passes even when nobody
    // connects.
    while (impl->running)
        acceptor.WaitAndAccept(onAccepted, 1);
}

// Set once the listener listens; Open waits for it.
using Bound = std::function<void()>;

// Opens a listener's socket; a failure (a port in use) names the port and
// the address, and fails Open.
template <typename Open>
void ListenOn(const char* kind, const NetworkInterface& networkInterface, int port, Open&& open)
{
    try {
        open();
    } catch (const std::exception& failure) {
        Pal::ThrowRuntimeException(std::string("Cannot listen on the ") + kind + " port " + std::to_string(port) +
                                   " of " + networkInterface.GetAddress() + ": " + failure.what());
    }
}

void RunControlChannelListener(const ImplPointer& impl, const NetworkInterface& networkInterface, const Bound& bound)
{
    const int port = impl->callbacks.GetControlPort();
    Pal::Network::Socket listener;
    ListenOn("control", networkInterface, port, [&] { listener.Listen(networkInterface.GetAddress(), port); });
    listener.SetNoDelay(true);
    TraceListening("Control channel ", networkInterface.GetAddress(), port);
    // Called only after the socket listens, since Open counts on this signal to promise that
    // clients can connect. A failure before it fails Open; one after it shows up in Stop.
    bound();
    ControlChannelPollLoop(impl, listener);
}

void RunTcpDataChannelListener(const ImplPointer& impl, const NetworkInterface& networkInterface, const Bound& bound)
{
    const int port = impl->callbacks.GetTcpDataPort();
    Pal::Network::Socket listener;
    ListenOn("TCP data", networkInterface, port, [&] { listener.Listen(networkInterface.GetAddress(), port); });
    TraceListening("TCP data channel", networkInterface.GetAddress(), port);
    bound();
    DataChannelTcpAcceptLoop(impl, listener);
}

void RunUdpDataChannelListener(const ImplPointer& impl, const NetworkInterface& networkInterface, const Bound& bound)
{
    Pal::Network::UdtSocket listener;
    listener.SetLinger(false);
    listener.SetSendTimeout(5);
    listener.SetReceiveTimeout(5);
    // UDT accepts the segment size and the UDP buffer size only before the socket is bound, so
    // these calls have to stay above Bind. The buffer is 4 MiB (4 * 1024 * 1024 = 4194304).
    listener.SetMaximumSegmentSize(9000);
    listener.SetUdpReceiveBufferSize(4194304);
    // UpdateListenInterfaces has already asked for this address, so the number does not depend on
    // which listener thread runs first.
    const int port = impl->sessionManager.GetUdpPortForAddress(networkInterface.GetAddress());
    ListenOn("UDP data", networkInterface, port, [&] {
        listener.Bind(networkInterface.GetAddress(), port);
        listener.Listen(10);
    });
    TraceListening("UDP data channel", networkInterface.GetAddress(), port);
    bound();
    DataChannelUdpSocketAcceptLoop(impl, std::move(listener));
}

bool SameInterface(const NetworkInterface& a, const NetworkInterface& b)
{
    return a.GetName() == b.GetName() && a.GetIpv4Address() == b.GetIpv4Address();
}

} // namespace

std::vector<NetworkInterface> ResolveListenInterfaces(const std::vector<std::string>& configuredAddresses,
                                                      const std::vector<NetworkInterface>& hostInterfaces)
{
    if (configuredAddresses.empty())
        return hostInterfaces;
    std::vector<NetworkInterface> result;
    const auto add = [&result](const NetworkInterface& candidate) {
        for (const NetworkInterface& present : result) {
            if (SameInterface(present, candidate))
                return; // listening twice on one address would fail
        }
        result.push_back(candidate);
    };
    // The first loopback interface joins the result even when it is not configured, so a
    // restricted server can still be reached from its own machine.
    for (const NetworkInterface& candidate : hostInterfaces) {
        if (candidate.GetKind() == Pal::Network::NetworkInterfaceKind::Loopback) {
            add(candidate);
            break;
        }
    }
    for (const std::string& text : configuredAddresses) {
        std::uint32_t address = 0;
        if (!Pal::Network::NetworkUtilities::TryParseIpv4Address(text, &address))
            continue;
        // An address that no host interface has adds nothing and raises no error, so the result
        // may hold just the loopback interface.
        for (const NetworkInterface& candidate : hostInterfaces) {
            if (candidate.GetIpv4Address() == address) {
                add(candidate);
                break;
            }
        }
    }
    return result;
}

void ServerMain::Impl::UpdateListenInterfaces()
{
    listenInterfaces = ResolveListenInterfaces(callbacks.Configuration().GetListenInterfaces(),
                                               Pal::Network::NetworkUtilities::GetInterfaces());
    // The UDP ports go in list order, here, before any listener thread could
    // take one: the first listed address owns 5001 at every trace level.
    for (const NetworkInterface& networkInterface : listenInterfaces)
        sessionManager.GetUdpPortForAddress(networkInterface.GetAddress());
}

void ServerMain::Impl::LogAvailableInterfaces()
{
    if (!Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Info))
        return;
    Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Info, "Available interfaces...");
    const int controlPort = callbacks.GetControlPort();
    const int tcpDataPort = callbacks.GetTcpDataPort();
    for (const NetworkInterface& networkInterface : listenInterfaces) {
        // An interface without a hardware address is shown as "loopback", whatever its kind.
        const std::string mac = networkInterface.GetHardwareAddress().empty()
                                    ? std::string("loopback")
                                    : networkInterface.GetHardwareAddressText();
        Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Info,
            "    " + networkInterface.GetName() + ", mac: " + mac + ", control port: " + std::to_string(controlPort)
                + ", tcp data port: " + std::to_string(tcpDataPort) + ", udp data port: "
                + std::to_string(sessionManager.GetUdpPortForAddress(networkInterface.GetAddress()))
                + ", address: " + networkInterface.GetAddress());
    }
}

void ServerMain::Impl::StartListeners()
{
    // Each listener thread gets a copy of this strong pointer, so the shared state cannot end
    // while a listener runs.
    const ImplPointer impl = self.lock();
    using Body = void (*)(const ImplPointer&, const NetworkInterface&, const Bound&);
    // Every listener has two futures: this one tells whether it came to listen, and the one in
    // listenerFutures tells how it ended. Two interfaces make 3 * 2 = 6 listeners and so 12
    // futures.
    std::vector<std::future<void>> listening;
    for (Body body : {Body(&RunControlChannelListener), Body(&RunTcpDataChannelListener),
                      Body(&RunUdpDataChannelListener)}) {
        for (const NetworkInterface& networkInterface : listenInterfaces) {
            auto bound = std::make_shared<std::promise<void>>();
            listening.push_back(bound->get_future());
            // The interface is captured by value, so the thread does not depend on the list
            // staying unchanged.
            listenerFutures.push_back(std::async(std::launch::async, [impl, body, networkInterface, bound] {
                bool signalled = false;
                const Bound signal = [&] {
                    signalled = true;
                    bound->set_value();
                };
                try {
                    body(impl, networkInterface, signal);
                } catch (...) {
                    // A promise can be fulfilled only once, so the failure goes into it only if
                    // the listener had not yet signalled. The rethrow below stores it in
                    // listenerFutures in both cases.
                    if (!signalled)
                        bound->set_exception(std::current_exception());
                    throw;
                }
            }));
        }
    }
    // Clients can connect once Open returns. A listener that cannot listen
    // fails Open: a server without it would announce a port nobody serves.
    std::exception_ptr failure;
    // Waits for all listeners even after one has failed, so none is still trying to listen when
    // Open cleans up. The failure kept is the first in starting order, which need not be the
    // earliest in time.
    for (std::future<void>& ready : listening) {
        try {
            ready.get();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace Veltrane::Core::Server
