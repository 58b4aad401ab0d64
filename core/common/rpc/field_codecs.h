#pragma once

#include "core/types/network/bandwidth_bits_per_second.h"
#include "pal/time/date_time_offset.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include <tinyxml2.h>

// Building blocks that the field and list codecs share.
namespace Veltrane::Core::Common::Rpc::Codecs {

// UrlDecode of the attribute; a missing one fails with "Null pointer passed
// to UrlDecode.".
std::string UrlDecodedAttribute(const char* name, const tinyxml2::XMLElement* element);

// UrlDecode of a secret's text; a bad encoding fails with "Invalid URL
// encoding in " and the name, never with the text.
std::string DecodeSecret(const char* name, const std::string& encoded);

// A bits-per-second attribute. Missing reads as no limit, and so does 0
// when zeroIsNoLimit; any other value below 1 fails with the bandwidth
// error.
boost::optional<Types::Network::BandwidthBitsPerSecond> ReadBandwidth(const char* name,
                                                                      const tinyxml2::XMLElement* element,
                                                                      bool zeroIsNoLimit);

// The element's first child of that name, or null; a null element fails.
const tinyxml2::XMLElement* FindChild(const tinyxml2::XMLElement* element, const char* name);
// The same child, required: without one the read fails with `failure`.
const tinyxml2::XMLElement* RequiredChild(const tinyxml2::XMLElement* element, const char* name, const char* failure);

// A child element holding one URL-encoded attribute.
void WriteUrlEncodedChild(const char* childName, const char* attributeName, const std::string& value,
                          tinyxml2::XMLElement* element);

// The items of a list read as children: the container's child elements of
// that name, in order; other elements between them are skipped.
std::vector<const tinyxml2::XMLElement*> Children(const tinyxml2::XMLElement* container, const char* itemName);

// Sizes, offsets and counts from a peer: below 0 fails with "Invalid " and
// the name, the value and ", cannot be negative.".
void CheckNotNegative(const char* name, std::int64_t value);

// An unsigned 32-bit attribute; missing, unreadable or out of range reads
// as none.
boost::optional<std::uint32_t> ReadOptionalUint32(const char* name, const tinyxml2::XMLElement* element);

// A date-time-offset attribute with its offset ("Could not parse ISO
// string." otherwise); required ("String attribute missing: ").
Pal::Time::DateTimeOffset ReadDateTimeOffset(const char* name, const tinyxml2::XMLElement* element);

} // namespace Veltrane::Core::Common::Rpc::Codecs
