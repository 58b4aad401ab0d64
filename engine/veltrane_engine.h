#pragma once

#include "core/types/identifiers.h"
#include "engine/client_factory.h"
#include "engine/folder_watcher_factory.h"
#include "engine/server.h"
#include "pal/diagnostics/non_copyable.h"

#include <memory>
#include <string>

namespace Veltrane::Engine {

// The one object through which an application uses the engine library. It
// makes and keeps clients and folder watchers, runs every client's posted
// work on its pool of 8 threads, and holds the in-process server, made on
// first use. Used from one thread at a time; the platform layer must be
// started first (Pal::InitializationScope).
//
// Destroying it stops and joins the pool (running tasks finish, queued
// ones end in a broken promise), destroys the remaining folder watchers,
// drops its references to the clients without closing them, and stops the
// server last. Release clients and watchers before: a client whose engine
// is gone cannot run tasks any more.
class VeltraneEngine : public IClientFactory,
                       public IServer,
                       public IFolderWatcherFactory,
                       private Pal::NonCopyable {
public:
    // Starts the 8 threads; the identifier goes to every client made here.
    explicit VeltraneEngine(const Core::Types::Identifiers::ClientApplicationID& applicationID);
    ~VeltraneEngine() override;

    // IClientFactory
    std::shared_ptr<IClient> CreateLocalClient() override;
    std::shared_ptr<IClient> CreateRemoteClient(bool simulatedIO, Core::Types::IO::ChannelType defaultChannelType,
                                                const boost::optional<std::int32_t>& socketBufferSize,
                                                const boost::optional<std::int32_t>& maximumUdpSegmentSize,
                                                const boost::optional<std::int64_t>& controlTimeout) override;
    bool ReleaseClient(std::shared_ptr<IClient> client) override;

    // IServer
    std::future<void> StartServer(const Core::Types::Identifiers::ServerApplicationID& serverApplicationID) override;
    void StopServer() override;
    void SetConfigurationCallback(Core::Server::IServerConfigurationCallback* callback) override;
    void SetUserManagementCallback(Core::Server::IServerUserManagementCallback* callback) override;
    void SetDiskOperationsCallback(Core::Server::IServerDiskOperationsCallback* callback) override;
    void SetUserReportCallback(Core::Server::IServerUserReportCallback* callback) override;
    void SetTransferReportCallback(Core::Server::IServerTransferReportCallback* callback) override;

    // IFolderWatcherFactory
    IFolderWatcher* CreateFolderWatcher(
        std::shared_ptr<IClient> client, const std::string& watchFolder, const std::string& mountPoint,
        const std::string& relativeDirectory,
        const boost::optional<Core::Types::Network::BandwidthBitsPerSecond>& bandwidthLimit,
        const std::string& copyFolder, const boost::optional<std::int32_t>& retentionDays) override;
    bool ReleaseFolderWatcher(IFolderWatcher* watcher) override;

    // "7.7" and "v7_7".
    const std::string& GetVersion() const;
    const std::string& GetVersionTag() const;
    // Drops the engine's references to its remote clients, closing none.
    void ClearRemoteClients();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Veltrane::Engine
