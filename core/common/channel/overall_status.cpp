/*
 * Holds a snapshot of a session's status as an immutable record behind a shared pointer. The
 * constructor fills a new record and then publishes it as const, so copies of an OverallStatus can
 * share one record without locking or copying its lists. The getters hand out references and
 * pointers into that record, which stay valid only while some OverallStatus still holds it.
 * Default-constructed objects all share a single empty record.
 */
#include "core/common/channel/overall_status.h"

#include "pal/diagnostics/exception.h"
#include "pal/text/string_utils.h"

#include <utility>

namespace Veltrane::Core::Common::Channel {

namespace Detail {

struct OverallStatusRecord {
    Types::Identifiers::SessionID sessionID;
    Pal::Time::DateTimeOffset connectionTime;
    std::string userName;
    Types::Identifiers::ServerApplicationID veltraneID;
    std::string localEndPointAddress;
    std::string remoteEndPointAddress;
    std::vector<DiskStatus> diskStatusList;
    boost::optional<std::int32_t> mountPointsVersion;
    // Null when the session has no transfer to report. Being a unique_ptr, it also keeps the
    // record from being copied, so a record is shared or built anew.
    std::unique_ptr<const TransferStatusRecord> transferStatus;
    std::vector<Types::Job::PendingJobSnapshot> pendingJobsSnapshots;
};

} // namespace Detail

namespace {

const std::shared_ptr<const Detail::OverallStatusRecord>& DefaultRecord()
{
    // Built on the first call and kept until the program ends; the language makes this
    // initialization safe when several threads arrive at once.
    static const auto record = std::make_shared<const Detail::OverallStatusRecord>();
    return record;
}

} // namespace

OverallStatus::OverallStatus()
    : record_(DefaultRecord())
{
}

// Takes over the transfer status, which may be null; the caller's pointer is empty afterwards. The
// snapshots of pending jobs are copied, so the caller keeps its own list.
OverallStatus::OverallStatus(const Types::Identifiers::SessionID& sessionID,
                             const Pal::Time::DateTimeOffset& connectionTime, std::string userName,
                             const Types::Identifiers::ServerApplicationID& veltraneID,
                             std::string localEndPointAddress, std::string remoteEndPointAddress,
                             std::vector<DiskStatus> diskStatusList,
                             const boost::optional<std::int32_t>& mountPointsVersion,
                             std::unique_ptr<TransferStatusRecord> transferStatus,
                             const std::vector<Types::Job::PendingJobSnapshot>& pendingJobsSnapshots)
{
    auto record = std::make_shared<Detail::OverallStatusRecord>();
    record->sessionID = sessionID;
    record->connectionTime = connectionTime;
    record->userName = std::move(userName);
    record->veltraneID = veltraneID;
    record->localEndPointAddress = std::move(localEndPointAddress);
    record->remoteEndPointAddress = std::move(remoteEndPointAddress);
    record->diskStatusList = std::move(diskStatusList);
    record->mountPointsVersion = mountPointsVersion;
    record->transferStatus = std::move(transferStatus);
    record->pendingJobsSnapshots = pendingJobsSnapshots;
    // From here the record is reachable only through a pointer to const, which is what lets
    // several objects share it. Any new field has to be filled before this line.
    record_ = std::move(record);
}

const Types::Identifiers::SessionID& OverallStatus::GetSessionID() const { return record_->sessionID; }
const Pal::Time::DateTimeOffset& OverallStatus::GetConnectionTime() const { return record_->connectionTime; }
const std::string& OverallStatus::GetUserName() const { return record_->userName; }
const Types::Identifiers::ServerApplicationID& OverallStatus::GetVeltraneID() const { return record_->veltraneID; }
const std::string& OverallStatus::GetLocalEndPointAddress() const { return record_->localEndPointAddress; }
const std::string& OverallStatus::GetRemoteEndPointAddress() const { return record_->remoteEndPointAddress; }
const std::vector<DiskStatus>& OverallStatus::GetDiskStatusList() const { return record_->diskStatusList; }

const boost::optional<std::int32_t>& OverallStatus::GetMountPointsVersion() const
{
    return record_->mountPointsVersion;
}

// The record keeps ownership, so the caller must not delete the pointer, and must expect null when
// there is no transfer.
const TransferStatusRecord* OverallStatus::GetTransferStatus() const { return record_->transferStatus.get(); }

const std::vector<Types::Job::PendingJobSnapshot>& OverallStatus::GetPendingJobsSnapshots() const
{
    return record_->pendingJobsSnapshots;
}

// False has two meanings: the transfer is still going on, or there is none. A caller that must
// tell them apart has to look at GetTransferStatus.
bool OverallStatus::IsTransferFinished() const
{
    const auto* transfer = GetTransferStatus();
    return transfer != nullptr && transfer->IsFinished();
}

// Looks a share up by name without regard to case and answers the first match, so with "Data" and
// "data" both in the list, the earlier one is found for either spelling. On a match, result points
// into the shared record and lives no longer than it does; on a miss it is null.
bool OverallStatus::TryGetDiskStatus(const std::string& name, const DiskStatus** result) const
{
    Pal::ThrowIfNull(result, "result");
    *result = nullptr;
    for (const auto& status : record_->diskStatusList) {
        if (Pal::StringUtils::EqualsIgnoreCase(status.name, name)) {
            *result = &status;
            return true;
        }
    }
    return false;
}

bool operator==(const OverallStatus& left, const OverallStatus& right)
{
    // Copies of one object, and any two default-constructed ones, share their record and are equal
    // without looking at the fields.
    if (left.record_ == right.record_)
        return true;
    const auto& a = *left.record_;
    const auto& b = *right.record_;
    // The transfers are compared by content, not by address: two absent ones are equal, one absent
    // and one present are not, and neither pointer is followed before both are known to be set.
    const bool sameTransfer = (a.transferStatus == nullptr && b.transferStatus == nullptr) ||
                              (a.transferStatus != nullptr && b.transferStatus != nullptr &&
                               *a.transferStatus == *b.transferStatus);
    // The lists are equal only with the same entries in the same order. Share names count byte for
    // byte here, so "Data" and "data" make two statuses differ although TryGetDiskStatus treats
    // them as one name.
    return a.sessionID == b.sessionID && a.connectionTime == b.connectionTime && a.userName == b.userName &&
           a.veltraneID == b.veltraneID && a.localEndPointAddress == b.localEndPointAddress &&
           a.remoteEndPointAddress == b.remoteEndPointAddress && a.diskStatusList == b.diskStatusList &&
           sameTransfer && a.pendingJobsSnapshots == b.pendingJobsSnapshots;
}

} // namespace Veltrane::Core::Common::Channel
