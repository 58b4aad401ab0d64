#include "core/common/rpc/status_lists.h"

#include "core/common/rpc/field_codecs.h"
#include "core/common/rpc/header_fields.h"
#include "core/common/rpc/identifier_fields.h"
#include "core/common/rpc/item_fields.h"
#include "core/common/rpc/transfer_fields.h"
#include "pal/diagnostics/exception.h"
#include "pal/xml/xml.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <utility>

namespace Veltrane::Core::Common::Rpc {

namespace {

// A small enumerated value from the peer; absent reads as 0.
std::uint32_t ReadState(const char* name, const tinyxml2::XMLElement* e)
{
    const std::int32_t value = Pal::Xml::GetOptionalInt32Attribute(name, e).value_or(0);
    Codecs::CheckNotNegative(name, value);
    return static_cast<std::uint32_t>(value);
}

std::int64_t ReadSize(const char* name, const tinyxml2::XMLElement* item)
{
    const std::int64_t value = Pal::Xml::GetInt64Attribute(name, item);
    Codecs::CheckNotNegative(name, value);
    return value;
}

std::uint64_t ReadDiskSpace(const char* name, const tinyxml2::XMLElement* item)
{
    return static_cast<std::uint64_t>(ReadSize(name, item));
}

// 17 significant digits bring every double back unchanged; to_chars is
// free of the process locale.
std::string FormatRate(double value)
{
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17);
    (void)error; // 64 bytes hold any double
    return std::string(text, end);
}

double ReadRate(const char* name, const tinyxml2::XMLElement* item)
{
    const char* text = item->Attribute(name);
    double value = 0.0;
    if (text == nullptr || std::from_chars(text, text + std::strlen(text), value).ec != std::errc())
        return 0.0;
    return value;
}

void WriteTransferStatus(const Channel::TransferStatusRecord& record, tinyxml2::XMLElement* parent)
{
    Pal::Xml::XmlNewElement element(parent, "transferStatus");
    tinyxml2::XMLElement* e = element.Element();
    // The empty GUID is written too: a transfer record may precede its ID.
    Pal::Xml::SetStringAttribute("guidId", record.transferID.ToString(), e);
    Pal::Xml::SetStringAttribute("mountPoint", record.mountPoint, e);
    Pal::Xml::SetInt64Attribute("elapsedTime", record.elapsedTime, e);
    Pal::Xml::SetStringAttribute("transferStartDateTime", record.startTime.ToString(), e);
    Pal::Xml::SetUrlEncodedAttribute("transferName", record.transferName, e);
    Pal::Xml::SetUrlEncodedAttribute("sourceLabel", record.sourceLabel, e);
    Pal::Xml::SetUrlEncodedAttribute("destinationLabel", record.destinationLabel, e);
    Pal::Xml::SetInt64Attribute("bytesTransferred", record.bytesTransferred, e);
    Pal::Xml::SetInt32Attribute("transferState", static_cast<std::int32_t>(record.transferState), e);
    Pal::Xml::SetInt64Attribute("totalBytes", record.totalBytes, e);
    Pal::Xml::SetStringAttribute("receiveBandwidthInBytesPerSecond",
                                 FormatRate(record.receiveBandwidth.GetBytesPerSecond()), e);
    Pal::Xml::SetInt32Attribute("networkDirection", static_cast<std::int32_t>(record.networkDirection), e);
    if (record.dataTransferDirection)
        WriteDataTransferDirection(static_cast<std::int32_t>(*record.dataTransferDirection), e);
}

std::unique_ptr<Channel::TransferStatusRecord> ReadTransferStatus(const tinyxml2::XMLElement* e,
                                                                 std::int32_t protocolVersion)
{
    auto record = std::make_unique<Channel::TransferStatusRecord>();
    if (protocolVersion >= 2) {
        record->sourceLabel = Pal::Xml::GetUrlDecodedAttribute("sourceLabel", e);
        record->startTime = Codecs::ReadDateTimeOffset("transferStartDateTime", e);
        record->destinationLabel = Pal::Xml::GetUrlDecodedAttribute("destinationLabel", e);
        if (const auto direction = ReadDataTransferDirection(e)) {
            Codecs::CheckNotNegative("dataTransferDirection", *direction);
            record->dataTransferDirection = static_cast<std::uint32_t>(*direction);
        }
    }
    record->transferID = Types::Identifiers::TransferID(Pal::Xml::GetUuidAttribute("guidId", e));
    record->mountPoint = Pal::Xml::GetStringAttribute("mountPoint", e);
    record->elapsedTime = Pal::Xml::GetInt64Attribute("elapsedTime", e);
    record->transferName = Codecs::UrlDecodedAttribute("transferName", e);
    record->bytesTransferred = ReadSize("bytesTransferred", e);
    record->transferState = ReadState("transferState", e);
    record->totalBytes = ReadSize("totalBytes", e);
    record->receiveBandwidth = Types::Network::BandwidthBytesPerSecond(ReadRate("receiveBandwidthInBytesPerSecond", e));
    record->networkDirection = ReadState("networkDirection", e);
    return record;
}

void WritePendingJobsSnapshot(const Types::Job::PendingJobSnapshot& job, tinyxml2::XMLElement* parent)
{
    Pal::Xml::XmlNewElement element(parent, "pendingJobsSnapshot");
    tinyxml2::XMLElement* e = element.Element();
    Pal::Xml::SetUuidAttribute("veltraneID", job.GetVeltraneID(), e);
    WriteClientID(job.GetClientID(), e);
    WriteNumberOfItems(static_cast<std::int32_t>(job.GetNumberOfItems()), e);
    WriteChannelType(job.GetChannelType(), e);
    Pal::Xml::SetInt32Attribute("dataTransferDirection", static_cast<std::int32_t>(job.GetDataTransferDirection()), e);
    WriteProposedBandwidthLimit(job.GetProposedBandwidthLimit(), e);
    WriteIsRecursive(job.IsRecursive(), e);
    WriteStartTime(job.GetStartTime(), e);
    WriteName(job.GetName(), e);
    Pal::Xml::SetUrlEncodedAttribute("sourceLabel", job.GetSourceLabel(), e);
    Pal::Xml::SetUrlEncodedAttribute("destinationLabel", job.GetDestinationLabel(), e);
    Pal::Xml::SetUrlEncodedAttribute("sourceMountPoint", job.GetSourceMountPoint(), e);
    Pal::Xml::SetUrlEncodedAttribute("destinationMountPoint", job.GetDestinationMountPoint(), e);
}

Types::Job::PendingJobSnapshot ReadPendingJobsSnapshot(const tinyxml2::XMLElement* e)
{
    const Pal::Guid veltraneID = Pal::Xml::GetUuidAttribute("veltraneID", e);
    const Pal::Guid clientID = ReadClientID(e);
    const std::int32_t numberOfItems = ReadNumberOfItems(e);
    Codecs::CheckNotNegative("numberOfItems", numberOfItems);
    const Types::IO::ChannelType channelType = ReadChannelType(e);
    const std::uint32_t direction = ReadState("dataTransferDirection", e);
    const auto proposed = ReadProposedBandwidthLimit(e);
    const bool isRecursive = ReadIsRecursive(e);
    const Pal::Time::DateTimeOffset startTime = ReadStartTime(e);
    std::string name = ReadName(e);
    std::string sourceLabel = Pal::Xml::GetUrlDecodedAttribute("sourceLabel", e);
    std::string destinationLabel = Pal::Xml::GetUrlDecodedAttribute("destinationLabel", e);
    std::string sourceMountPoint = Pal::Xml::GetUrlDecodedAttribute("sourceMountPoint", e);
    std::string destinationMountPoint = Pal::Xml::GetUrlDecodedAttribute("destinationMountPoint", e);
    return Types::Job::PendingJobSnapshot(veltraneID, clientID, static_cast<std::uint32_t>(numberOfItems),
                                          channelType, direction, proposed, isRecursive, startTime, std::move(name),
                                          std::move(sourceLabel), std::move(destinationLabel),
                                          std::move(sourceMountPoint), std::move(destinationMountPoint));
}

} // namespace

void WriteDiskStatusList(const std::vector<Channel::DiskStatus>& list, tinyxml2::XMLElement* parent)
{
    Pal::Xml::XmlNewElement container(parent, "diskStatusList");
    for (const Channel::DiskStatus& disk : list) {
        Pal::Xml::XmlNewElement item(container.Element(), "diskStatus");
        Pal::Xml::SetUrlEncodedAttribute("name", disk.name, item.Element());
        Pal::Xml::SetInt64Attribute("totalDiskSpace", static_cast<std::int64_t>(disk.totalDiskSpace), item.Element());
        Pal::Xml::SetInt64Attribute("freeDiskSpace", static_cast<std::int64_t>(disk.freeDiskSpace), item.Element());
    }
}

std::vector<Channel::DiskStatus> ReadDiskStatusList(const tinyxml2::XMLElement* parent)
{
    const tinyxml2::XMLElement* container = Pal::Xml::GetRequiredChildElement(parent, "diskStatusList");
    std::vector<Channel::DiskStatus> list;
    for (const tinyxml2::XMLElement* item : Codecs::Children(container, "diskStatus")) {
        Channel::DiskStatus disk;
        disk.name = Pal::Xml::GetUrlDecodedAttribute("name", item);
        disk.totalDiskSpace = ReadDiskSpace("totalDiskSpace", item);
        disk.freeDiskSpace = ReadDiskSpace("freeDiskSpace", item);
        list.push_back(std::move(disk));
    }
    return list;
}

void WriteOverallStatus(const Channel::OverallStatus& status, tinyxml2::XMLElement* parent)
{
    Pal::Xml::XmlNewElement element(parent, "overallStatus");
    tinyxml2::XMLElement* e = element.Element();
    WriteSessionID(status.GetSessionID(), e);
    Pal::Xml::SetStringAttribute("connectionTime", status.GetConnectionTime().ToString(), e);
    Pal::Xml::SetUrlEncodedAttribute("userName", status.GetUserName(), e);
    WriteVeltraneID(status.GetVeltraneID(), e);
    Pal::Xml::SetStringAttribute("remoteEndPointAddress", status.GetRemoteEndPointAddress(), e);
    Pal::Xml::SetStringAttribute("localEndPointAddress", status.GetLocalEndPointAddress(), e);
    WriteDiskStatusList(status.GetDiskStatusList(), e);
    Pal::Xml::SetOptionalInt32Attribute("mountPointsVersion", status.GetMountPointsVersion(), e);
    if (const Channel::TransferStatusRecord* transfer = status.GetTransferStatus())
        WriteTransferStatus(*transfer, e);
    WritePendingJobsSnapshots(status.GetPendingJobsSnapshots(), e);
}

Channel::OverallStatus ReadOverallStatus(const tinyxml2::XMLElement* message)
{
    const tinyxml2::XMLElement* item =
        Codecs::RequiredChild(message, "overallStatus", "Overall status is missing from response.");
    return ReadOverallStatusItem(item, ReadProtocolVersion(message));
}

Channel::OverallStatus ReadOverallStatusItem(const tinyxml2::XMLElement* item, std::int32_t protocolVersion)
{
    Pal::ThrowIfNull(item, "overallStatus");
    CheckProtocolVersion(protocolVersion);
    Types::Identifiers::SessionID sessionID;
    Pal::Time::DateTimeOffset connectionTime;
    std::string userName;
    Types::Identifiers::ServerApplicationID veltraneID;
    std::string localEndPointAddress;
    std::string remoteEndPointAddress;
    if (protocolVersion >= 2) {
        connectionTime = Codecs::ReadDateTimeOffset("connectionTime", item);
        sessionID = ReadSessionID(item);
        userName = Pal::Xml::GetUrlDecodedAttribute("userName", item);
        veltraneID = ReadVeltraneID(item);
        localEndPointAddress = Pal::Xml::GetStringAttribute("localEndPointAddress", item);
        remoteEndPointAddress = Pal::Xml::GetStringAttribute("remoteEndPointAddress", item);
    }
    std::vector<Channel::DiskStatus> disks = ReadDiskStatusList(item);
    const boost::optional<std::int32_t> mountPointsVersion = Pal::Xml::GetOptionalInt32Attribute("mountPointsVersion", item);
    std::unique_ptr<Channel::TransferStatusRecord> transfer;
    if (const tinyxml2::XMLElement* transferElement = item->FirstChildElement("transferStatus"))
        transfer = ReadTransferStatus(transferElement, protocolVersion);
    const std::vector<Types::Job::PendingJobSnapshot> jobs = ReadPendingJobsSnapshots(item);
    return Channel::OverallStatus(sessionID, connectionTime, std::move(userName), veltraneID,
                                  std::move(localEndPointAddress), std::move(remoteEndPointAddress), std::move(disks),
                                  mountPointsVersion, std::move(transfer), jobs);
}

void WriteOverallStatusOfAllSessions(const std::vector<Channel::OverallStatus>& statuses,
                                     tinyxml2::XMLElement* message)
{
    Pal::Xml::XmlNewElement container(message, "overallStatusOfAllSessions");
    for (const Channel::OverallStatus& status : statuses)
        WriteOverallStatus(status, container.Element());
}

std::vector<Channel::OverallStatus> ReadOverallStatusOfAllSessions(const tinyxml2::XMLElement* message)
{
    const tinyxml2::XMLElement* container = Codecs::RequiredChild(
        message, "overallStatusOfAllSessions", "overallStatusOfAllSessions tag is missing in response received.");
    const std::int32_t protocolVersion = ReadProtocolVersion(message);
    std::vector<Channel::OverallStatus> statuses;
    for (const tinyxml2::XMLElement* item : Codecs::Children(container, "overallStatus"))
        statuses.push_back(ReadOverallStatusItem(item, protocolVersion));
    return statuses;
}

void WritePendingJobsSnapshots(const std::vector<Types::Job::PendingJobSnapshot>& snapshots,
                               tinyxml2::XMLElement* parent)
{
    Pal::Xml::XmlNewElement container(parent, "pendingJobsSnapshots");
    for (const Types::Job::PendingJobSnapshot& job : snapshots)
        WritePendingJobsSnapshot(job, container.Element());
}

std::vector<Types::Job::PendingJobSnapshot> ReadPendingJobsSnapshots(const tinyxml2::XMLElement* parent)
{
    std::vector<Types::Job::PendingJobSnapshot> snapshots;
    const tinyxml2::XMLElement* container = Codecs::FindChild(parent, "pendingJobsSnapshots");
    if (container == nullptr)
        return snapshots;
    for (const tinyxml2::XMLElement* item : Pal::Xml::CollectElements(container, "pendingJobsSnapshot"))
        snapshots.push_back(ReadPendingJobsSnapshot(item));
    return snapshots;
}

void WriteClientID(const Pal::Guid& clientID, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetUuidAttribute("clientID", clientID, element);
    Pal::Xml::SetStringAttribute("sessionID", clientID.ToString(), element);
}

Pal::Guid ReadClientID(const tinyxml2::XMLElement* element)
{
    if (const boost::optional<Pal::Guid> clientID = Pal::Xml::GetOptionalUuidAttribute("clientID", element))
        return *clientID;
    return Pal::Xml::GetUuidAttribute("sessionID", element);
}

} // namespace Veltrane::Core::Common::Rpc
