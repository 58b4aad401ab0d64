#pragma once

#include "apps/server-host/account_store.h"
#include "apps/server-host/connection_id_store.h"
#include "apps/server-host/host_configuration.h"
#include "apps/server-host/host_disk_operations.h"
#include "apps/server-host/host_transfer_report.h"
#include "apps/server-host/host_user_management.h"
#include "apps/server-host/host_user_report.h"
#include "apps/server-host/log_file.h"
#include "apps/server-host/share_store.h"
#include "apps/server-host/state_folder.h"
#include "core/types/identifiers.h"
#include "pal/diagnostics/non_copyable.h"

#include <string>
#include <vector>

namespace Veltrane::Applications::ServerHost {

// Everything a running server takes from its state folder: the settings,
// accounts, connection IDs, shares, certificate and key and the server's
// ID, read when it is made, and the five host objects over them, which
// must outlive the server. Reading fails naming the file that could not be
// read. One state folder per process: the platform keeps the server's ID
// per process.
class ServerHost : private Pal::NonCopyable {
public:
    // Listen addresses, when given, replace those of the settings.
    ServerHost(const StateFolder& state, const std::vector<std::string>& listenAddresses);

    HostConfiguration& Configuration() { return configuration_; }
    HostUserManagement& UserManagement() { return userManagement_; }
    HostDiskOperations& DiskOperations() { return diskOperations_; }
    HostUserReport& UserReport() { return userReport_; }
    HostTransferReport& TransferReport() { return transferReport_; }
    LogFile& ServerLog() { return serverLog_; }
    const Core::Types::Identifiers::ServerApplicationID& GetServerID() const { return serverID_; }
    // At the start: traces each stored share whose folder leads outside the
    // storage folder now, whose requests are refused.
    void TraceSharesLeadingOutside() const { shares_.TraceSharesLeadingOutside(); }

private:
    const StateFolder state_;
    const ServerSettings settings_;
    const Core::Types::Identifiers::ServerApplicationID serverID_;
    LogFile serverLog_;
    LogFile userReportLog_;
    LogFile transferReportLog_;
    AccountStore accounts_;
    ConnectionIdStore connections_;
    ShareStore shares_;
    HostConfiguration configuration_;
    HostUserManagement userManagement_;
    HostDiskOperations diskOperations_;
    HostTransferReport transferReport_;
    HostUserReport userReport_;
};

} // namespace Veltrane::Applications::ServerHost
