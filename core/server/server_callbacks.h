#pragma once

#include "core/server/server_configuration_callback.h"
#include "core/server/server_disk_operations_callback.h"
#include "core/server/server_transfer_report_callback.h"
#include "core/server/server_user_management_callback.h"
#include "core/server/server_user_report_callback.h"
#include "core/types/network/upload_download_limits.h"
#include "pal/threading/annotated_mutex.h"

#include <atomic>
#include <cstdint>

namespace Veltrane::Core::Server {

// The host's five objects, which the server never owns, and the checked
// way to reach them: each accessor fails with "The ... callback has not
// been set" while its object is missing, so a missing host object shows
// only in the operation that needs it. The objects may be set before or
// after the server opens and are read from every server thread.
class ServerCallbacks {
public:
    // Also reads, once, the object's bandwidth maxima and transfer-report
    // switch; later changes in the host are seen only when it is set
    // again. A null object only clears the pointer.
    void SetConfiguration(IServerConfigurationCallback* callback);
    void SetUserManagement(IServerUserManagementCallback* callback);
    void SetDiskOperations(IServerDiskOperationsCallback* callback);
    void SetTransferReport(IServerTransferReportCallback* callback);
    void SetUserReport(IServerUserReportCallback* callback);

    IServerConfigurationCallback& Configuration() const;
    IServerUserManagementCallback& UserManagement() const;
    IServerDiskOperationsCallback& DiskOperations() const;
    IServerTransferReportCallback& TransferReport() const;
    IServerUserReportCallback& UserReport() const;

    // The configured ports, 30303, 30304 and 5001 in place of 0.
    std::int32_t GetControlPort() const;
    std::int32_t GetTcpDataPort() const;
    std::int32_t GetUdpDataPort() const;

    // The server-wide maxima as the configuration object gave them.
    Types::Network::UploadDownloadLimits GetServerMaxima() const;
    // A password login through the host, with the server maxima.
    bool AuthenticateUser(const Types::Identifiers::ServerApplicationID& serverApplicationID,
                          const boost::optional<Types::Identifiers::ClientApplicationID>& clientApplicationID,
                          const std::string& userName, const std::string& password,
                          Common::User::UserAccountData& account,
                          boost::optional<Types::Identifiers::ConnectionID>& connectionID,
                          const std::string& remoteAddress) const;
    // Asked before every transfer-report write: a user-report object is set
    // and the configuration switched the report on. The transfer-report
    // object itself is not looked at.
    bool ShouldWriteTransferReport() const;

private:
    std::atomic<IServerConfigurationCallback*> configuration_{nullptr};
    std::atomic<IServerUserManagementCallback*> userManagement_{nullptr};
    std::atomic<IServerDiskOperationsCallback*> diskOperations_{nullptr};
    std::atomic<IServerTransferReportCallback*> transferReport_{nullptr};
    std::atomic<IServerUserReportCallback*> userReport_{nullptr};

    mutable Pal::Threading::Mutex valuesMutex_;
    Types::Network::UploadDownloadLimits serverMaxima_ GUARDED_BY(valuesMutex_);
    bool transferReportEnabled_ GUARDED_BY(valuesMutex_) = false;
};

} // namespace Veltrane::Core::Server
