#include "apps/server-host/hosted_server.h"

#include "core/server/server_callbacks.h"
#include "engine/veltrane_engine.h"
#include "pal/diagnostics/exception.h"
#include "pal/network/host_lookup.h"
#include "pal/network/socket.h"

#include <algorithm>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

namespace Veltrane::Applications::ServerHost {

namespace {

// The server fails its start for a port it cannot listen on, UDP data
// ports too, but only once its other listeners have started, and those may
// trace; trying the two TCP ports first lets such a start fail before
// anything runs, with one line.
void CheckPortIsFree(const char* what, std::int32_t port, const std::vector<std::string>& addresses)
{
    for (const std::string& address : addresses.empty() ? std::vector<std::string>{"0.0.0.0"} : addresses) {
        try {
            Pal::Network::Socket probe;
            probe.Listen(address, port);
        } catch (const std::exception& error) {
            Pal::ThrowRuntimeException(std::string("Cannot listen on the ") + what + " port " + std::to_string(port) +
                                       " of " + address + ": " + error.what());
        }
    }
}

// The server listens on the interfaces that hold the addresses given, and
// on loopback; an address that no interface holds would add nothing, and
// the server would serve elsewhere than it was told without a word.
void CheckAddressesAreHeld(const std::vector<std::string>& addresses)
{
    if (addresses.empty())
        return;
    const std::vector<Pal::Network::NetworkInterface> interfaces = Pal::Network::NetworkUtilities::GetInterfaces();
    for (const std::string& address : addresses) {
        std::uint32_t parsed = 0;
        const bool held = Pal::Network::NetworkUtilities::TryParseIpv4Address(address, &parsed) &&
                          std::any_of(interfaces.begin(), interfaces.end(),
                                      [parsed](const auto& candidate) { return candidate.GetIpv4Address() == parsed; });
        if (!held)
            Pal::ThrowRuntimeException("Cannot listen on " + address + ": no interface holds that address.");
    }
}

} // namespace

struct HostedServer::Impl {
    // The host makes no clients: the engine's client ID is never sent.
    Engine::VeltraneEngine engine{Core::Types::Identifiers::ClientApplicationID::NewID()};
    std::future<void> stopped; // ready once the server has stopped
};

HostedServer::HostedServer(ServerHost& host) : impl_(std::make_unique<Impl>())
{
    HostConfiguration& configuration = host.Configuration();
    // The ports as the server reads them, defaults in place of 0.
    Core::Server::ServerCallbacks ports;
    ports.SetConfiguration(&configuration);
    CheckAddressesAreHeld(configuration.GetListenInterfaces());
    CheckPortIsFree("control", ports.GetControlPort(), configuration.GetListenInterfaces());
    CheckPortIsFree("TCP data", ports.GetTcpDataPort(), configuration.GetListenInterfaces());
    Engine::IServer& server = impl_->engine;
    server.SetConfigurationCallback(&configuration);
    server.SetUserManagementCallback(&host.UserManagement());
    server.SetDiskOperationsCallback(&host.DiskOperations());
    server.SetUserReportCallback(&host.UserReport());
    server.SetTransferReportCallback(&host.TransferReport());
    impl_->stopped = server.StartServer(host.GetServerID());
}

HostedServer::~HostedServer()
{
    try {
        Stop();
    } catch (const std::exception&) {
        // The destructor of a server that failed has nothing left to report to.
    }
}

void HostedServer::Stop()
{
    if (!impl_->stopped.valid())
        return;
    std::exception_ptr failure;
    try {
        impl_->engine.StopServer();
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    impl_->stopped.get();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace Veltrane::Applications::ServerHost
