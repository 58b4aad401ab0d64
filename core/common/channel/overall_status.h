#pragma once

#include "core/common/channel/disk_status.h"
#include "core/common/channel/transfer_status_record.h"
#include "core/types/identifiers.h"
#include "core/types/job/pending_job_snapshot.h"
#include "pal/time/date_time_offset.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Veltrane::Core::Common::Channel {

namespace Detail {
struct OverallStatusRecord;
}

// What one control-channel session is doing: who is connected from where,
// the capacity of the shares, the session's current transfer and the
// client's queued ones. Immutable: copies share one record and may be read
// from any thread.
class OverallStatus {
public:
    // Empty IDs, 1970-01-01T00:00:00+00:00, empty texts and lists, no
    // transfer.
    OverallStatus();
    OverallStatus(const Types::Identifiers::SessionID& sessionID, const Pal::Time::DateTimeOffset& connectionTime,
                  std::string userName, const Types::Identifiers::ServerApplicationID& veltraneID,
                  std::string localEndPointAddress, std::string remoteEndPointAddress,
                  std::vector<DiskStatus> diskStatusList, const boost::optional<std::int32_t>& mountPointsVersion,
                  std::unique_ptr<TransferStatusRecord> transferStatus,
                  const std::vector<Types::Job::PendingJobSnapshot>& pendingJobsSnapshots);
    // Copies share the record. Moving is copying: a moved-from value keeps
    // its record and stays readable.
    OverallStatus(const OverallStatus&) = default;
    OverallStatus& operator=(const OverallStatus&) = default;

    const Types::Identifiers::SessionID& GetSessionID() const;
    const Pal::Time::DateTimeOffset& GetConnectionTime() const;
    const std::string& GetUserName() const;
    const Types::Identifiers::ServerApplicationID& GetVeltraneID() const;
    const std::string& GetLocalEndPointAddress() const;
    const std::string& GetRemoteEndPointAddress() const;
    const std::vector<DiskStatus>& GetDiskStatusList() const;
    const boost::optional<std::int32_t>& GetMountPointsVersion() const;
    // Null when the session has no transfer.
    const TransferStatusRecord* GetTransferStatus() const;
    const std::vector<Types::Job::PendingJobSnapshot>& GetPendingJobsSnapshots() const;

    // A transfer record exists and is completed or aborted.
    bool IsTransferFinished() const;

    // Points *result at the first share whose name matches without regard
    // to case, or at null; a null result fails with "Null pointer: result".
    bool TryGetDiskStatus(const std::string& name, const DiskStatus** result) const;

    // Connection times as instants. The mount points version is not
    // compared.
    friend bool operator==(const OverallStatus& left, const OverallStatus& right);
    friend bool operator!=(const OverallStatus& left, const OverallStatus& right) { return !(left == right); }

private:
    std::shared_ptr<const Detail::OverallStatusRecord> record_;
};

} // namespace Veltrane::Core::Common::Channel
