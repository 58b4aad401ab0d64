#pragma once

// An in-memory server host for the tests of the server, the client, the
// engine and the programs: the five host callbacks with everything kept in
// memory, two shares in a temporary folder, five users, TLS material made
// for the run, and every call recorded.

#include "core/server/server_callbacks.h"
#include "core/server/server_main.h"
#include "pal/network/initialization.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

#include <boost/optional.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TestSupport {

namespace Server = Veltrane::Core::Server;

// The users every host starts with: user name and password.
struct TestUser {
    const char* name;
    const char* password;
};
constexpr TestUser Administrator{"admin", "admin-secret"};
constexpr TestUser Alice{"alice", "alice-secret"}; // may do everything but administer
constexpr TestUser Homer{"homer", "homer-secret"}; // locked to the share "Home"
constexpr TestUser Reader{"reader", "reader-secret"}; // read-only
constexpr TestUser Ghost{"ghost", "ghost-secret"};    // disabled

class TestServerHost : public Server::IServerConfigurationCallback,
                       public Server::IServerUserManagementCallback,
                       public Server::IServerDiskOperationsCallback,
                       public Server::IServerTransferReportCallback,
                       public Server::IServerUserReportCallback {
public:
    // The shares "Files" and "Home" in folders of a temporary folder. The
    // machine-wide and per-user data folders point into it too, so no
    // certificate file or pinned server of the machine is used.
    TestServerHost();
    ~TestServerHost() override;

    const std::string& Root() const { return root_.Path(); }
    // The folder of a share (its exact name).
    std::string SharePath(const std::string& share) const;

    // Settings; set them before the server is given the host.
    void SetBandwidthMaxima(const Veltrane::Core::Types::Network::UploadDownloadLimits& maxima);
    void SetTransferReportEnabled(bool enabled);
    void SetPreferredChannelType(const boost::optional<Veltrane::Core::Types::IO::ChannelType>& type);
    void SetListenInterfaces(const std::vector<std::string>& addresses);
    // The free bytes every share reports from now on, in place of its
    // volume's; none goes back to the volume's.
    void SetShareFreeSpace(const boost::optional<std::int64_t>& bytes);
    // The server's budget for request documents and its limit of sessions
    // per user (the server's defaults until set).
    void SetDocumentMemoryBudget(std::size_t bytes);
    void SetSessionsPerUserMaximum(std::size_t sessions);
    // The time a control connection has for its opening (the server's
    // default until set).
    void SetOpeningTimeLimit(std::chrono::milliseconds limit);
    // Adds or replaces an account with its password.
    void SetAccount(const Veltrane::Core::Common::User::UserAccountData& account, const std::string& password);

    // Every call to the host so far, in order: the operation's name, then
    // its main arguments, separated by blanks (never a secret).
    std::vector<std::string> Calls() const;
    // How many calls start with the text.
    std::size_t CountCalls(const std::string& prefix) const;
    void ClearCalls();
    // Waits until a call that starts with the text is made; false when the
    // time passed first.
    bool WaitForCall(const std::string& prefix, std::chrono::milliseconds timeout) const;

    // The five objects set on a server.
    void Attach(Server::ServerMain& server);

    // IServerConfigurationCallback
    boost::optional<std::uint32_t> GetFileCreationMask() override;
    std::int32_t GetTcpDataPort() override;
    std::int32_t GetUdpDataPort() override;
    std::int32_t GetControlPort() override;
    boost::optional<Veltrane::Core::Types::IO::ChannelType> GetPreferredChannelType() override;
    Veltrane::Core::Types::Network::UploadDownloadLimits GetBandwidthMaxima() override;
    bool IsTransferReportEnabled() override;
    std::vector<std::string> GetListenInterfaces() override;
    Veltrane::Core::Types::Configuration::ConnectionConfiguration GetConnectionConfiguration() override;
    void SetConnectionConfiguration(const Veltrane::Core::Types::Configuration::ConnectionConfiguration& value) override;
    std::string GetFallbackCertificatePem() override;
    std::string GetFallbackPrivateKeyPem() override;
    std::size_t GetDocumentMemoryBudget() override;
    std::size_t GetSessionsPerUserMaximum() override;
    std::chrono::milliseconds GetOpeningTimeLimit() override;

    // IServerUserManagementCallback
    bool AuthenticateUser(const Veltrane::Core::Types::Identifiers::ServerApplicationID& serverApplicationID,
                          const boost::optional<Veltrane::Core::Types::Identifiers::ClientApplicationID>& clientApplicationID,
                          const std::string& userName, const std::string& password,
                          const Veltrane::Core::Types::Network::UploadDownloadLimits& serverMaxima,
                          Veltrane::Core::Common::User::UserAccountData& account,
                          boost::optional<Veltrane::Core::Types::Identifiers::ConnectionID>& connectionID,
                          const std::string& remoteAddress) override;
    bool AuthenticateUserByConnectionID(const Veltrane::Core::Types::Identifiers::ServerApplicationID& serverApplicationID,
                                        const Veltrane::Core::Types::Identifiers::ClientApplicationID& clientApplicationID,
                                        const std::string& userName,
                                        const Veltrane::Core::Types::Identifiers::ConnectionID& connectionID,
                                        Veltrane::Core::Common::User::UserAccountData& account,
                                        const std::string& remoteAddress) override;
    boost::optional<Pal::IO::FileOwner> GetFileOwner(const std::string& userName) override;
    std::int32_t SetUserAccountData(const std::vector<Veltrane::Core::Common::User::UserAccountData>& accounts,
                                    bool replaceAll) override;
    std::vector<Veltrane::Core::Common::User::UserAccountData> GetUserAccountData() override;
    Veltrane::Core::Common::User::UserAccountData GetUserAccountDataByName(const std::string& userName) override;

    // IServerDiskOperationsCallback
    std::vector<std::string> GetMountPointNames() override;
    std::vector<Veltrane::Core::Types::IO::MountPointData> GetMountPoints() override;
    std::vector<Veltrane::Core::Types::IO::MountPointInformation> GetMountPointInformation() override;
    std::int32_t SetMountPointInformation(
        const std::vector<Veltrane::Core::Types::IO::MountPointInformation>& shares) override;
    std::vector<Veltrane::Core::Common::Channel::DiskStatus> GetDiskStatus(std::int32_t& mountPointsVersion) override;
    std::string GetAbsolutePath(const std::string& share, const std::string& relativePath) override;
    bool RemoveFilesOrDirectories(const std::string& share, const std::vector<std::string>& relativePaths) override;
    std::vector<Veltrane::Core::Types::IO::RelativeFileInformation> ListFileOrDirectory(
        const std::string& share, const std::string& relativePath, bool includeParentDirectoryInResult,
        std::int32_t fileFolderTypes) override;
    std::vector<Veltrane::Core::Types::IO::RelativeFileInformation> ListMountPoints() override;
    bool CreateDirectory(const boost::optional<Pal::IO::FileOwner>& owner, const std::string& share,
                         const std::string& relativePath) override;
    Pal::IO::BytesTotalAndFree GetCapacity(const std::string& share) override;
    bool RenameFileOrDirectory(const boost::optional<Pal::IO::FileOwner>& owner, const std::string& share,
                               const std::string& fromRelativePath, const std::string& toRelativePath,
                               std::string& fromAbsolutePath, std::string& toAbsolutePath) override;
    void GetMountPointPaths(const std::string& share, std::string& firstPath, std::string& rootPath) override;
    std::vector<std::string> GetAbsolutePaths(const std::string& share,
                                              const std::vector<std::string>& relativePaths) override;

    // IServerTransferReportCallback
    void WriteRestartBanner() override;
    void WriteTransferStart(const Veltrane::Core::Types::Identifiers::TransferID& transferID, bool isDownload,
                            const std::vector<Veltrane::Core::Types::IO::AbsoluteFileInformationWithResumeOffset>& files,
                            const std::string& share) override;
    void WriteFileCompleted(const Veltrane::Core::Types::Identifiers::TransferID& transferID,
                            Veltrane::Core::Types::Transfer::FileEnd end,
                            const boost::filesystem::path& path) override;

    // IServerUserReportCallback
    void LoginSuccess(const std::string& userName, const Veltrane::Core::Types::Identifiers::SessionID& sessionID,
                      const std::string& remoteAddress) override;
    void LoginDone(const std::string& userName, const Veltrane::Core::Types::Identifiers::SessionID& sessionID,
                   const std::string& remoteAddress) override;
    void LoginFailure(const std::string& userName, const std::string& remoteAddress,
                      const std::string& reason) override;
    void CreateMountDirectory(const std::string& absolutePath, const std::string& userName,
                              const Veltrane::Core::Types::Identifiers::SessionID& sessionID,
                              const std::string& remoteAddress) override;
    void RemoveFileOrDirectory(const Veltrane::Core::Types::IO::AbsoluteFileInformation& item,
                               const std::string& userName,
                               const Veltrane::Core::Types::Identifiers::SessionID& sessionID,
                               const std::string& remoteAddress) override;
    void RenameFileOrDirectory(const std::string& userName,
                               const Veltrane::Core::Types::Identifiers::SessionID& sessionID,
                               const std::string& remoteAddress, const std::string& fromAbsolutePath,
                               const std::string& toAbsolutePath) override;
    void Transfer(const Veltrane::Core::Types::Transfer::TransferData& transfer,
                  const std::vector<Veltrane::Core::Types::IO::AbsoluteFileInformationWithResumeOffset>& files,
                  const std::string& remoteAddress) override;
    std::vector<Veltrane::Core::Types::Report::UserReportLogRecord> GetUserReportLogInformation(
        const Veltrane::Core::Types::Report::UserReportLogQuery& query, std::int32_t& totalNumberOfRecords) override;
    std::string GetServerLogInformation() override;

private:
    struct Account {
        Veltrane::Core::Common::User::UserAccountData data;
        std::string password;
    };
    struct IssuedConnection {
        std::string userName;
        boost::optional<Veltrane::Core::Types::Identifiers::ClientApplicationID> clientApplicationID;
    };

    void Record(const std::string& call) const;
    // The share's folder, found without regard to case; "Unknown share: ".
    std::string ShareFolder(const std::string& share) const;
    // The checked path below the share: refuses what could leave it.
    boost::filesystem::path Resolve(const std::string& share, const std::string& relativePath) const;

    TempDir root_;
    ScopedEnvironment machineData_;
    ScopedEnvironment userData_;

    mutable std::mutex mutex_;
    mutable std::condition_variable called_;
    mutable std::vector<std::string> calls_;                          // guarded by mutex_
    std::map<std::string, Account> accounts_;                         // guarded by mutex_, by lower-case name
    std::map<std::string, IssuedConnection> connections_;             // guarded by mutex_, by connection ID text
    std::vector<Veltrane::Core::Types::IO::MountPointInformation> shares_; // guarded by mutex_
    std::int32_t accountsVersion_ = 1;                                // guarded by mutex_
    std::int32_t sharesVersion_ = 1;                                  // guarded by mutex_
    Veltrane::Core::Types::Network::UploadDownloadLimits maxima_;     // guarded by mutex_
    bool transferReportEnabled_ = true;                               // guarded by mutex_
    boost::optional<Veltrane::Core::Types::IO::ChannelType> preferredChannelType_; // guarded by mutex_
    std::vector<std::string> listenInterfaces_;                       // guarded by mutex_
    boost::optional<std::int64_t> shareFreeSpace_;                    // guarded by mutex_
    std::size_t documentMemoryBudget_ = Server::DefaultDocumentMemoryBudget; // guarded by mutex_
    std::size_t sessionsPerUser_ = Server::DefaultSessionsPerUser;    // guarded by mutex_
    std::chrono::milliseconds openingTimeLimit_ = Server::DefaultOpeningTimeLimit; // guarded by mutex_
    Veltrane::Core::Types::Configuration::ConnectionConfiguration connectionConfiguration_; // guarded by mutex_
};

// A server core running on a test host in this process, on the fixed
// ports: call TestSupport::EnterPrivateNetwork() before making one.
class RunningTestServer {
public:
    explicit RunningTestServer(TestServerHost& host);
    // Stops the server.
    ~RunningTestServer();
    RunningTestServer(const RunningTestServer&) = delete;
    RunningTestServer& operator=(const RunningTestServer&) = delete;

    Server::ServerMain& Get() { return *server_; }
    const Veltrane::Core::Types::Identifiers::ServerApplicationID& GetServerID() const { return serverID_; }
    // Stops it now; the failure of a listener, if any, as text.
    std::string Stop();

private:
    Pal::InitializationScope platform_;
    Veltrane::Core::Types::Identifiers::ServerApplicationID serverID_;
    std::unique_ptr<Server::ServerMain> server_;
    std::future<void> stopped_;
};

} // namespace TestSupport
