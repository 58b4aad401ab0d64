#pragma once

#include "core/server/server_configuration_callback.h"
#include "core/server/server_disk_operations_callback.h"
#include "core/server/server_transfer_report_callback.h"
#include "core/server/server_user_management_callback.h"
#include "core/server/server_user_report_callback.h"
#include "core/types/identifiers.h"

#include <future>

namespace Veltrane::Engine {

// The host's five objects for the in-process server. The engine does not
// own them: the host keeps each alive while the server may call it, from
// any of the server's threads. They may be set before or after the start.
class IServerConfiguration {
public:
    virtual ~IServerConfiguration() = default;

    virtual void SetConfigurationCallback(Core::Server::IServerConfigurationCallback* callback) = 0;
    virtual void SetUserManagementCallback(Core::Server::IServerUserManagementCallback* callback) = 0;
    virtual void SetDiskOperationsCallback(Core::Server::IServerDiskOperationsCallback* callback) = 0;
    virtual void SetUserReportCallback(Core::Server::IServerUserReportCallback* callback) = 0;
    virtual void SetTransferReportCallback(Core::Server::IServerTransferReportCallback* callback) = 0;
};

// The in-process server, for a server host program:
//
//     Pal::InitializationScope platform;   // the network layer, first
//     Veltrane::Engine::VeltraneEngine engine(clientApplicationID);
//     Veltrane::Engine::IServer& server = engine;
//     server.SetConfigurationCallback(&configuration);
//     server.SetUserManagementCallback(&users);
//     server.SetDiskOperationsCallback(&disks);
//     server.SetUserReportCallback(&userReport);
//     server.SetTransferReportCallback(&transferReport);
//     std::future<void> stopped = server.StartServer(serverApplicationID);
//     ...                                  // serve until asked to stop
//     server.StopServer();
//     stopped.get();                       // ready once everything has stopped
//
// Called from one thread at a time.
class IServer : public IServerConfiguration {
public:
    // Stops a running server first. Returns once every listener listens;
    // the future is ready when the server has stopped (releasing it waits
    // for that). Fails, with nothing started, without a configuration
    // callback, and with nothing left running when a port cannot be
    // listened on, naming the port and the address.
    virtual std::future<void> StartServer(const Core::Types::Identifiers::ServerApplicationID& serverApplicationID) = 0;
    // Ends every listener, session and transfer; nothing when not started.
    // A listener that failed while the server ran makes it throw that
    // failure.
    virtual void StopServer() = 0;
};

} // namespace Veltrane::Engine
