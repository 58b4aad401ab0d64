/*
 * Keeps one application's clients, folder watchers and in-process server together and forwards
 * calls to them. Creating a client or watcher stores it in a map under its own address, and
 * releasing it looks that address up again, so the pointer the caller was given is all a release
 * needs. Clients receive the pool's I/O context and the application ID as they are made. Server
 * calls go through one accessor that makes the server when first needed, so callbacks set before
 * the start reach the same server that is then opened.
 */
#include "engine/veltrane_engine.h"

#include "core/client/local_client.h"
#include "core/client/remote_client.h"
#include "core/common/channel/service_thread_pool.h"
#include "core/server/server_main.h"
#include "engine/client_facade.h"
#include "engine/folder_watcher.h"

#include <map>

namespace Veltrane::Engine {

namespace {

constexpr std::int32_t PoolThreadCount = 8;

// Registries are keyed by the object's address.
using ClientRegistry = std::map<const IClient*, std::shared_ptr<IClient>>;

// Looks the client up by address before calling it, so a null or unknown pointer gives false and
// nothing is closed. A second release of the same client also gives false, because the first took
// its entry out.
bool Release(ClientRegistry& registry, const std::shared_ptr<IClient>& client)
{
    const auto entry = registry.find(client.get());
    if (entry == registry.end())
        return false;
    // After the tasks it already has; a failure keeps it registered.
    client->Close();
    registry.erase(entry);
    return true;
}

} // namespace

// Members end in reverse order: the pool first (its threads joined, queued
// tasks dropped), then the watchers, the clients and the server last.
struct VeltraneEngine::Impl {
    explicit Impl(const Core::Types::Identifiers::ClientApplicationID& applicationID)
        : applicationID(applicationID)
        , threadPool(PoolThreadCount, "VeltraneEngine")
    {
    }

    Core::Server::ServerMain& Server()
    {
        if (!server)
            server = std::make_unique<Core::Server::ServerMain>();
        return *server;
    }

    std::unique_ptr<Core::Server::ServerMain> server;
    const Core::Types::Identifiers::ClientApplicationID applicationID;
    ClientRegistry localClients;
    ClientRegistry remoteClients;
    std::map<const IFolderWatcher*, std::unique_ptr<IFolderWatcher>> folderWatchers;
    const std::string version = "7.7";
    const std::string versionTag = "v7_7";
    // Declared last, so it is also built last: its threads start when the other members already
    // exist.
    Core::Common::Channel::ServiceThreadPool threadPool;
};

VeltraneEngine::VeltraneEngine(const Core::Types::Identifiers::ClientApplicationID& applicationID)
    : impl_(std::make_unique<Impl>(applicationID))
{
}

// Defaulted here and not in the header, because unique_ptr needs the complete Impl to destroy it.
VeltraneEngine::~VeltraneEngine() = default;

std::shared_ptr<IClient> VeltraneEngine::CreateLocalClient()
{
    std::shared_ptr<IClient> client = std::make_shared<Client<Core::Client::LocalClient>>(
        impl_->threadPool.GetIoContext(), impl_->applicationID);
    // The key is the IClient pointer, the same one ReleaseClient gets from its argument. The map's
    // share of the ownership keeps the client alive even if the caller drops its own.
    impl_->localClients.emplace(client.get(), client);
    return client;
}

std::shared_ptr<IClient> VeltraneEngine::CreateRemoteClient(bool simulatedIO,
                                                            Core::Types::IO::ChannelType defaultChannelType,
                                                            const boost::optional<std::int32_t>& socketBufferSize,
                                                            const boost::optional<std::int32_t>& maximumUdpSegmentSize,
                                                            const boost::optional<std::int64_t>& controlTimeout)
{
    std::shared_ptr<IClient> client = std::make_shared<Client<Core::Client::RemoteClient>>(
        impl_->threadPool.GetIoContext(), impl_->applicationID, simulatedIO, defaultChannelType, socketBufferSize,
        maximumUdpSegmentSize, controlTimeout);
    impl_->remoteClients.emplace(client.get(), client);
    return client;
}

bool VeltraneEngine::ReleaseClient(std::shared_ptr<IClient> client)
{
    // A client is in one registry only, so the local one is searched just when the remote one has
    // no entry for it.
    return Release(impl_->remoteClients, client) || Release(impl_->localClients, client);
}

std::future<void> VeltraneEngine::StartServer(const Core::Types::Identifiers::ServerApplicationID& serverApplicationID)
{
    return impl_->Server().Open(serverApplicationID);
}

void VeltraneEngine::StopServer()
{
    impl_->Server().Stop();
}

void VeltraneEngine::SetConfigurationCallback(Core::Server::IServerConfigurationCallback* callback)
{
    impl_->Server().SetConfigurationCallback(callback);
}

void VeltraneEngine::SetUserManagementCallback(Core::Server::IServerUserManagementCallback* callback)
{
    impl_->Server().SetUserManagementCallback(callback);
}

void VeltraneEngine::SetDiskOperationsCallback(Core::Server::IServerDiskOperationsCallback* callback)
{
    impl_->Server().SetDiskOperationsCallback(callback);
}

void VeltraneEngine::SetUserReportCallback(Core::Server::IServerUserReportCallback* callback)
{
    impl_->Server().SetUserReportCallback(callback);
}

void VeltraneEngine::SetTransferReportCallback(Core::Server::IServerTransferReportCallback* callback)
{
    impl_->Server().SetTransferReportCallback(callback);
}

IFolderWatcher* VeltraneEngine::CreateFolderWatcher(
    std::shared_ptr<IClient> client, const std::string& watchFolder, const std::string& mountPoint,
    const std::string& relativeDirectory,
    const boost::optional<Core::Types::Network::BandwidthBitsPerSecond>& bandwidthLimit,
    const std::string& copyFolder, const boost::optional<std::int32_t>& retentionDays)
{
    auto watcher = std::make_unique<FolderWatcher>(std::move(client), watchFolder, mountPoint, relativeDirectory,
                                                   bandwidthLimit, copyFolder, retentionDays);
    // Read before the move below, which leaves the local pointer null. The map owns the watcher;
    // the caller's pointer is valid until ReleaseFolderWatcher or the engine's end.
    IFolderWatcher* const address = watcher.get();
    impl_->folderWatchers.emplace(address, std::move(watcher));
    return address;
}

bool VeltraneEngine::ReleaseFolderWatcher(IFolderWatcher* watcher)
{
    // The pointer serves only as a key and is not dereferenced, so null or an unknown address
    // gives false. Erasing the entry destroys the watcher before this returns.
    return impl_->folderWatchers.erase(watcher) > 0;
}

const std::string& VeltraneEngine::GetVersion() const
{
    return impl_->version;
}

const std::string& VeltraneEngine::GetVersionTag() const
{
    return impl_->versionTag;
}

// A client that someone else still holds lives on, but ReleaseClient then gives false for it and
// does not close it.
void VeltraneEngine::ClearRemoteClients()
{
    impl_->remoteClients.clear();
}

} // namespace Veltrane::Engine
