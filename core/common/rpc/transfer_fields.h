#pragma once

#include "core/types/identifiers.h"
#include "core/types/io/channel_type.h"
#include "core/types/network/bandwidth_bits_per_second.h"
#include "pal/time/date_time_offset.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <string>

#include <tinyxml2.h>

// Attributes and small child elements that set up a transfer and report its
// result.
namespace Veltrane::Core::Common::Rpc {

// The name every transfer without one gets.
const std::string& DefaultTransferName();

// Child element "transferName" with the URL-encoded attribute "name",
// written only for a name that is not empty. A missing element reads as
// DefaultTransferName(); one without "name" fails with "Null pointer passed
// to UrlDecode.".
void WriteTransferName(const std::string& value, tinyxml2::XMLElement* element);
std::string ReadTransferName(const tinyxml2::XMLElement* element);

// Child elements "sourceLabel" and "destinationLabel" with the URL-encoded
// attribute "value", always written. A missing element reads as "___source"
// or "___destination"; one without "value" fails.
void WriteSourceLabelElement(const std::string& value, tinyxml2::XMLElement* element);
std::string ReadSourceLabelElement(const tinyxml2::XMLElement* element);
void WriteDestinationLabelElement(const std::string& value, tinyxml2::XMLElement* element);
std::string ReadDestinationLabelElement(const tinyxml2::XMLElement* element);

// Child element "mountPoint" with the URL-encoded "displayName": the share a
// request addresses. Reading requires both ("Null pointer: mountPoint").
// Also the item of the names-only share list.
void WriteMountPoint(const std::string& displayName, tinyxml2::XMLElement* element);
std::string ReadMountPoint(const tinyxml2::XMLElement* element);

// Its number, always written; required, and 0 or 1 only.
void WriteChannelType(Types::IO::ChannelType value, tinyxml2::XMLElement* element);
Types::IO::ChannelType ReadChannelType(const tinyxml2::XMLElement* element);

// The limit a client asks for: "0" when none, and 0 or missing reads as
// none. Below 0 fails with the bandwidth error.
void WriteProposedBandwidthLimit(const boost::optional<Types::Network::BandwidthBitsPerSecond>& value,
                                 tinyxml2::XMLElement* element);
boost::optional<Types::Network::BandwidthBitsPerSecond> ReadProposedBandwidthLimit(const tinyxml2::XMLElement* element);
// The limit the server grants: written only when set; 0 or missing reads as
// none.
void WriteNegotiatedBandwidthLimit(const boost::optional<Types::Network::BandwidthBitsPerSecond>& value,
                                   tinyxml2::XMLElement* element);
boost::optional<Types::Network::BandwidthBitsPerSecond>
ReadNegotiatedBandwidthLimit(const tinyxml2::XMLElement* element);
// The new limit of a running transfer: written only when set, missing reads
// as none, and 0 or less fails with the bandwidth error.
void WriteBandwidthLimit(const boost::optional<Types::Network::BandwidthBitsPerSecond>& value,
                         tinyxml2::XMLElement* element);
boost::optional<Types::Network::BandwidthBitsPerSecond> ReadBandwidthLimit(const tinyxml2::XMLElement* element);

// Always written; false when missing or unreadable.
void WriteIsRecursive(bool value, tinyxml2::XMLElement* element);
bool ReadIsRecursive(const tinyxml2::XMLElement* element);
void WriteIsSimulated(bool value, tinyxml2::XMLElement* element);
bool ReadIsSimulated(const tinyxml2::XMLElement* element);

// Bytes; 33554432 (32 MiB) when missing or unreadable.
constexpr std::int32_t DefaultSocketBufferSize = 0x2000000;
void WriteSocketBufferSize(std::int32_t value, tinyxml2::XMLElement* element);
std::int32_t ReadSocketBufferSize(const tinyxml2::XMLElement* element);

// The result of a download, sent by the client at its end.
//
// Required.
void WriteTransferState(std::int32_t value, tinyxml2::XMLElement* element);
std::int32_t ReadTransferState(const tinyxml2::XMLElement* element);
// 0 when missing or unreadable.
void WriteNumberOfFilesDownloaded(std::int32_t value, tinyxml2::XMLElement* element);
std::int32_t ReadNumberOfFilesDownloaded(const tinyxml2::XMLElement* element);
// 0 when missing.
void WriteBytesToOrFromDisk(std::int64_t value, tinyxml2::XMLElement* element);
std::int64_t ReadBytesToOrFromDisk(const tinyxml2::XMLElement* element);
// 0 when missing.
void WriteDuration(std::int64_t value, tinyxml2::XMLElement* element);
std::int64_t ReadDuration(const tinyxml2::XMLElement* element);
// Plain text, required; empty after a success.
void WriteFaultString(const std::string& value, tinyxml2::XMLElement* element);
std::string ReadFaultString(const tinyxml2::XMLElement* element);

// "startTimeInUtcSeconds" (seconds since 1970-01-01T00:00:00 UTC) and then
// "startTime" (ISO 8601 with offset). Reading prefers "startTime", with or
// without offset (none is UTC); without it, "startTimeInUtcSeconds" must be
// there ("Int64 attribute missing: startTimeInUtcSeconds").
void WriteStartTime(const Pal::Time::DateTimeOffset& value, tinyxml2::XMLElement* element);
Pal::Time::DateTimeOffset ReadStartTime(const tinyxml2::XMLElement* element);

// Any int64 attribute by name, always written.
void WriteInt64Attribute(const char* name, std::int64_t value, tinyxml2::XMLElement* element);
// None when missing.
boost::optional<std::int64_t> ReadOptionalInt64Attribute(const char* name, const tinyxml2::XMLElement* element);

} // namespace Veltrane::Core::Common::Rpc
