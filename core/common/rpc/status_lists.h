#pragma once

#include "core/common/channel/disk_status.h"
#include "core/common/channel/overall_status.h"
#include "core/types/job/pending_job_snapshot.h"
#include "pal/system/guid.h"

#include <cstdint>
#include <vector>

#include <tinyxml2.h>

// The session status records of the status messages. Writers append their
// element to the parent; readers look for it below the element they get.
namespace Veltrane::Core::Common::Rpc {

// "diskStatusList" with one "diskStatus" (name, totalDiskSpace,
// freeDiskSpace) per share. Reading requires the container ("Null pointer:
// diskStatusList") and every attribute; negative sizes are refused.
void WriteDiskStatusList(const std::vector<Channel::DiskStatus>& list, tinyxml2::XMLElement* parent);
std::vector<Channel::DiskStatus> ReadDiskStatusList(const tinyxml2::XMLElement* parent);

// One "overallStatus" element with its transfer and queued jobs. Its
// session and server IDs must not be empty. The user name travels
// URL-encoded.
void WriteOverallStatus(const Channel::OverallStatus& status, tinyxml2::XMLElement* parent);
// The "overallStatus" child of a message element ("Overall status is
// missing from response." without one), read under the message's
// protocolVersion.
Channel::OverallStatus ReadOverallStatus(const tinyxml2::XMLElement* message);
// One "overallStatus" element. Under protocol version 1 the session's
// identity, connection time, user and end points, and the transfer's labels,
// start time and data direction are not read (they keep their defaults).
Channel::OverallStatus ReadOverallStatusItem(const tinyxml2::XMLElement* item, std::int32_t protocolVersion);

// "overallStatusOfAllSessions" with one "overallStatus" per session.
// Reading requires the container ("overallStatusOfAllSessions tag is
// missing in response received.") and uses the message's protocolVersion.
void WriteOverallStatusOfAllSessions(const std::vector<Channel::OverallStatus>& statuses,
                                     tinyxml2::XMLElement* message);
std::vector<Channel::OverallStatus> ReadOverallStatusOfAllSessions(const tinyxml2::XMLElement* message);

// "pendingJobsSnapshots" with one "pendingJobsSnapshot" per queued job; a
// missing container reads as no jobs.
void WritePendingJobsSnapshots(const std::vector<Types::Job::PendingJobSnapshot>& snapshots,
                               tinyxml2::XMLElement* parent);
std::vector<Types::Job::PendingJobSnapshot> ReadPendingJobsSnapshots(const tinyxml2::XMLElement* parent);

// "clientID" (not empty) followed by "sessionID" with the same GUID, which
// older peers read instead. Reading prefers "clientID".
void WriteClientID(const Pal::Guid& clientID, tinyxml2::XMLElement* element);
Pal::Guid ReadClientID(const tinyxml2::XMLElement* element);

} // namespace Veltrane::Core::Common::Rpc
