#pragma once

#include "core/server/server_configuration_callback.h"
#include "core/server/server_disk_operations_callback.h"
#include "core/server/server_transfer_report_callback.h"
#include "core/server/server_user_management_callback.h"
#include "core/server/server_user_report_callback.h"
#include "core/types/identifiers.h"
#include "pal/diagnostics/non_copyable.h"

#include <future>
#include <memory>
#include <string>
#include <tuple>

namespace Veltrane::Core::Server {

// The server core: the control and data listeners on every configured
// interface, the sessions with their transfers, and the serializer thread on
// which every request handler runs, one at a time. Everything site-specific
// comes from the host's five callback objects.
//
// Running a server from a host, in this order:
//
//     Pal::InitializationScope platform;           // the network layer
//     Veltrane::Core::Server::ServerMain server;
//     server.SetConfigurationCallback(&configuration);  // the host's objects,
//     server.SetUserManagementCallback(&users);         // which must outlive
//     server.SetDiskOperationsCallback(&disks);         // the server
//     server.SetUserReportCallback(&userReport);
//     server.SetTransferReportCallback(&transferReport);
//     std::future<void> stopped = server.Open(serverApplicationID);
//     ...                                          // serve until asked to stop
//     server.Stop();                               // or let the destructor stop it
//     stopped.get();                               // ready once stopped
//
// Open listens on the control port (30303 unless configured), the TCP data
// port (30304 unless configured) and a UDP data port per address (5001
// upward, in the order of the addresses) and returns once every listener
// listens, so clients can connect at once. Stop ends every listener, session
// and transfer and returns within a few seconds with no thread of the server
// left. The host calls Open, Stop and the setters from one thread at a time.
class ServerMain : private Pal::NonCopyable {
public:
    ServerMain();
    // Stops the server; never throws.
    ~ServerMain();

    // Stops a running server first, then starts it again. The future is
    // ready when the server has stopped; as the future of an asynchronous
    // task, releasing it waits for that. Fails, with nothing started, when
    // the configuration callback is missing or the restart banner cannot be
    // written to the transfer report; fails, with nothing left running, when
    // a listener cannot listen (a port in use: "Cannot listen on the UDP
    // data port 5001 of 127.0.0.1: ...").
    std::future<void> Open(const Types::Identifiers::ServerApplicationID& serverApplicationID);
    // Nothing when the server is not open. A listener that ended with a
    // failure while the server ran makes Stop throw that failure, after
    // everything has stopped.
    void Stop();

    // The host's objects, not owned. The configuration object's bandwidth
    // maxima and transfer-report switch are read when it is set.
    void SetConfigurationCallback(IServerConfigurationCallback* callback);
    void SetUserManagementCallback(IServerUserManagementCallback* callback);
    void SetDiskOperationsCallback(IServerDiskOperationsCallback* callback);
    void SetUserReportCallback(IServerUserReportCallback* callback);
    void SetTransferReportCallback(IServerTransferReportCallback* callback);

    // What a session calls for each request after its login: parses the
    // request, fetches the user's current account from the host and runs
    // the request's handler on the serializer. Returns the response text
    // and whether the session ends ("closeController"). Failures leave as
    // exceptions; the session answers them with "Internal Server Error.".
    std::tuple<std::string, bool> OnRpcRequest(const std::string& requestText,
                                               const Types::Identifiers::SessionID& sessionID,
                                               const std::string& userName, const std::string& localEndPointAddress,
                                               const std::string& remoteEndPointAddress);

    // How many authenticated sessions the server holds.
    std::size_t GetSessionCount() const;

    // The server's shared state, defined in server_main_impl.h for the
    // server core's own files. It is also what sessions authenticate and
    // report their logins through.
    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace Veltrane::Core::Server
