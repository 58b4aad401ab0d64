/*
 * Gives the field and list codecs their common steps: finding child elements, decoding attributes
 * and checking numbers. Child lookups go through FindChild, so RequiredChild and Children inherit
 * its null check. The functions differ in how they treat bad input: most of the checks throw,
 * while ReadOptionalUint32 answers none for a value it cannot take.
 */
#include "core/common/rpc/field_codecs.h"

#include "pal/diagnostics/exception.h"
#include "pal/text/text_encoding.h"
#include "pal/xml/xml.h"

#include <limits>
#include <stdexcept>

namespace Veltrane::Core::Common::Rpc::Codecs {

std::string UrlDecodedAttribute(const char* name, const tinyxml2::XMLElement* element)
{
    Pal::ThrowIfNull(element, "XML element cannot be null");
    return UrlDecode(element->Attribute(name));
}

std::string DecodeSecret(const char* name, const std::string& encoded)
{
    try {
        return UrlDecode(encoded);
    } catch (const Pal::RuntimeException&) {
        // The caught exception is replaced, not extended, so nothing of its text reaches the new
        // message. Other exception types pass through unchanged.
        auto m = Pal::MessageStream();
        m << "Invalid URL encoding in " << name;
        Pal::ThrowRuntimeException(m);
    }
}

boost::optional<Types::Network::BandwidthBitsPerSecond> ReadBandwidth(const char* name,
                                                                      const tinyxml2::XMLElement* element,
                                                                      bool zeroIsNoLimit)
{
    const boost::optional<std::int64_t> value = Pal::Xml::GetOptionalInt64Attribute(name, element);
    // The presence test comes first because the value is dereferenced after it. With zeroIsNoLimit
    // false, 0 goes on to the constructor like any other number.
    if (!value || (zeroIsNoLimit && *value == 0))
        return boost::none;
    return Types::Network::BandwidthBitsPerSecond(*value);
}

const tinyxml2::XMLElement* FindChild(const tinyxml2::XMLElement* element, const char* name)
{
    Pal::ThrowIfNull(element, "XML element cannot be null");
    return element->FirstChildElement(name);
}

const tinyxml2::XMLElement* RequiredChild(const tinyxml2::XMLElement* element, const char* name, const char* failure)
{
    const tinyxml2::XMLElement* child = FindChild(element, name);
    if (child == nullptr)
        Pal::ThrowRuntimeException(failure);
    return child;
}

void WriteUrlEncodedChild(const char* childName, const char* attributeName, const std::string& value,
                          tinyxml2::XMLElement* element)
{
    Pal::ThrowIfNull(element, "XML element cannot be null");
    Pal::Xml::XmlNewElement child(element, childName);
    Pal::Xml::SetUrlEncodedAttribute(attributeName, value, child.Element());
}

std::vector<const tinyxml2::XMLElement*> Children(const tinyxml2::XMLElement* container, const char* itemName)
{
    std::vector<const tinyxml2::XMLElement*> items;
    // For children a, b, a and the name a, the result holds two pointers. They point into the
    // document and are valid only as long as those elements are.
    for (const tinyxml2::XMLElement* item = FindChild(container, itemName); item != nullptr;
         item = item->NextSiblingElement(itemName))
        items.push_back(item);
    return items;
}

void CheckNotNegative(const char* name, std::int64_t value)
{
    // Zero is accepted; the first value refused is -1.
    if (value < 0) {
        auto m = Pal::MessageStream();
        m << "Invalid " << name << " " << value << ", cannot be negative.";
        Pal::ThrowRuntimeException(m);
    }
}

boost::optional<std::uint32_t> ReadOptionalUint32(const char* name, const tinyxml2::XMLElement* element)
{
    boost::optional<std::int64_t> value;
    try {
        // Reading through 64 bits lets the range test below see values that 32 bits cannot hold,
        // such as 4294967296.
        value = Pal::Xml::GetOptionalInt64Attribute(name, element);
    } catch (const std::logic_error&) {
        // invalid_argument and out_of_range: not a number this kind takes.
        return boost::none;
    }
    // The bounds are tested before the cast, which would otherwise turn -1 into 4294967295.
    if (!value || *value < 0 || *value > std::numeric_limits<std::uint32_t>::max())
        return boost::none;
    return static_cast<std::uint32_t>(*value);
}

Pal::Time::DateTimeOffset ReadDateTimeOffset(const char* name, const tinyxml2::XMLElement* element)
{
    return Pal::Time::DateTimeOffset::ParseWithOffset(Pal::Xml::GetStringAttribute(name, element));
}

} // namespace Veltrane::Core::Common::Rpc::Codecs
