/*
 * Converts between typed values and the text of attributes on a tinyxml2 element. Writers check
 * the element, format the value and end in Write, which checks the name. Readers fetch the text
 * through FindText and then parse it. The bool and integer parsers share one digit scan,
 * ReadDecimalPrefix, and the integer ones leave the range check to ToInteger. No state is kept
 * between calls.
 */
#include "pal/xml/xml_attributes.h"

#include "pal/diagnostics/exception.h"
#include "pal/text/string_utils.h"
#include "pal/text/text_encoding.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace Pal::Xml {

namespace {

// The leading decimal integer of an attribute text: white space, an
// optional sign, at least one digit; whatever follows is ignored.
struct DecimalPrefix {
    // Tells a text without digits, such as "-" or "abc", from a real 0.
    bool found = false;
    bool negative = false;
    bool overflow = false;       // the magnitude exceeds 2^63
    std::uint64_t magnitude = 0; // valid unless overflow
};

bool IsWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Scans without knowing the target type: it records sign and magnitude apart, and the caller
// decides which range applies.
DecimalPrefix ReadDecimalPrefix(const char* text)
{
    // 2^63 is the magnitude of the lowest int64, one more than the highest, so this limit lets
    // every int64 through.
    constexpr std::uint64_t limit = std::uint64_t{1} << 63;
    DecimalPrefix prefix;
    while (IsWhiteSpace(*text))
        ++text;
    // Steps past either sign but takes only one: "--5" stops at the second sign with nothing
    // found.
    if (*text == '+' || *text == '-')
        prefix.negative = *text++ == '-';
    for (; *text >= '0' && *text <= '9'; ++text) {
        prefix.found = true;
        const auto digit = static_cast<std::uint64_t>(*text - '0');
        // Tests before multiplying, so the product cannot pass the limit. With 922337203685477580
        // read so far, a digit 8 is accepted and gives exactly 2^63, while a 9 lowers the bound to
        // 922337203685477579 and sets overflow. Once set, overflow stays set for the remaining
        // digits.
        if (prefix.overflow || prefix.magnitude > (limit - digit) / 10)
            prefix.overflow = true;
        else
            prefix.magnitude = prefix.magnitude * 10 + digit;
    }
    return prefix;
}

// False when the prefix lies outside [minimum, maximum].
bool ToInteger(const DecimalPrefix& prefix, std::int64_t minimum, std::int64_t maximum, std::int64_t* value)
{
    // The magnitude stops being updated at overflow, so it must not be compared after that.
    if (prefix.overflow)
        return false;
    // The lowest int64 has no positive counterpart, so neither the bound nor the value is negated
    // directly. For int32 the bound is 2147483647 + 1 = 2147483648. A magnitude of 2^63 becomes
    // -(2^63 - 1) - 1, and 0 is handled apart because 0 - 1 would wrap.
    if (prefix.negative) {
        if (prefix.magnitude > static_cast<std::uint64_t>(-(minimum + 1)) + 1)
            return false;
        *value = prefix.magnitude == 0 ? 0 : -static_cast<std::int64_t>(prefix.magnitude - 1) - 1;
        return true;
    }
    // A positive 2^63 passes the scan without overflow and is refused here.
    if (prefix.magnitude > static_cast<std::uint64_t>(maximum))
        return false;
    *value = static_cast<std::int64_t>(prefix.magnitude);
    return true;
}

// Tries a number before the words. "2", "-1" and "1x" are true and "-0" is false; an overflowing
// number is true because it cannot be 0.
boost::optional<bool> ParseBool(const char* text)
{
    const DecimalPrefix prefix = ReadDecimalPrefix(text);
    if (prefix.found)
        return prefix.overflow || prefix.magnitude != 0;
    // The words must match the whole text: " true" and "TRUE" give no value.
    if (std::strcmp(text, "true") == 0)
        return true;
    if (std::strcmp(text, "false") == 0)
        return false;
    return boost::none;
}

boost::optional<std::int32_t> ParseInt32(const char* text)
{
    const DecimalPrefix prefix = ReadDecimalPrefix(text);
    std::int64_t value = 0;
    if (!prefix.found
        || !ToInteger(prefix, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                      &value))
        return boost::none;
    // The range was checked in 64 bits, so this narrowing loses nothing; "2147483648" has already
    // been turned away.
    return static_cast<std::int32_t>(value);
}

// The name serves only the error messages. No digits and out of range raise different exception
// types, so callers can tell them apart.
std::int64_t ParseInt64(const char* name, const char* text)
{
    const DecimalPrefix prefix = ReadDecimalPrefix(text);
    if (!prefix.found)
        throw std::invalid_argument(std::string("Int64 attribute is not a decimal number: ") + name);
    std::int64_t value = 0;
    if (!ToInteger(prefix, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                   &value))
        throw std::out_of_range(std::string("Int64 attribute is out of range: ") + name);
    return value;
}

void CheckElement(const tinyxml2::XMLElement* element) { Pal::ThrowIfNull(element, "XML element cannot be null"); }

// The attribute's text, or null when the element has none of that name.
const char* FindText(const char* name, const tinyxml2::XMLElement* element)
{
    CheckElement(element);
    Pal::ThrowIfNull(name, "name");
    return element->Attribute(name);
}

// Being noreturn, it lets the readers use the text or the optional right after their check.
[[noreturn]] void ThrowMissing(const char* kind, const char* name)
{
    auto m = Pal::MessageStream();
    m << kind << " attribute missing: " << name;
    Pal::ThrowRuntimeException(m);
}

// Does not check the element, so each writer must call CheckElement first.
void Write(const char* name, const char* text, tinyxml2::XMLElement* element)
{
    Pal::ThrowIfNull(name, "name");
    element->SetAttribute(name, text);
}

} // namespace

void SetStringAttribute(const char* name, const std::string& value, tinyxml2::XMLElement* element)
{
    CheckElement(element);
    // The text passes as a C string, so a value with an embedded NUL byte is cut there.
    Write(name, value.c_str(), element);
}

void SetStringAttribute(const char* name, const char* value, tinyxml2::XMLElement* element)
{
    CheckElement(element);
    Pal::ThrowIfNull(value, "value");
    Write(name, value, element);
}

// An absent value writes nothing and removes nothing: an attribute already on the element keeps
// its old text. The other conditional writers act alike.
void SetOptionalStringAttribute(const char* name, const boost::optional<std::string>& value,
                                tinyxml2::XMLElement* element)
{
    CheckElement(element);
    if (value)
        Write(name, value->c_str(), element);
}

void SetUrlEncodedAttribute(const char* name, const std::string& value, tinyxml2::XMLElement* element)
{
    CheckElement(element);
    Write(name, UrlEncodeCString(value).c_str(), element);
}

void SetUrlEncodedAttributeIfNotEmpty(const char* name, const std::string& value, tinyxml2::XMLElement* element)
{
    CheckElement(element);
    // Looks at the full length, so a value that starts with a NUL byte is not empty and still
    // writes the attribute.
    if (!value.empty())
        Write(name, UrlEncodeCString(value).c_str(), element);
}

void SetBoolAttribute(const char* name, bool value, tinyxml2::XMLElement* element)
{
    CheckElement(element);
    Write(name, Pal::StringUtils::BoolToString(value).c_str(), element);
}

void SetOptionalBoolAttribute(const char* name, const boost::optional<bool>& value, tinyxml2::XMLElement* element)
{
    CheckElement(element);
    if (value)
        Write(name, Pal::StringUtils::BoolToString(*value).c_str(), element);
}

void SetInt32Attribute(const char* name, std::int32_t value, tinyxml2::XMLElement* element)
{
    CheckElement(element);
    Write(name, std::to_string(value).c_str(), element);
}

void SetOptionalInt32Attribute(const char* name, const boost::optional<std::int32_t>& value,
                               tinyxml2::XMLElement* element)
{
    CheckElement(element);
    if (value)
        Write(name, std::to_string(*value).c_str(), element);
}

void SetInt64Attribute(const char* name, std::int64_t value, tinyxml2::XMLElement* element)
{
    CheckElement(element);
    Write(name, std::to_string(value).c_str(), element);
}

void SetOptionalInt64Attribute(const char* name, const boost::optional<std::int64_t>& value,
                               tinyxml2::XMLElement* element)
{
    CheckElement(element);
    if (value)
        Write(name, std::to_string(*value).c_str(), element);
}

void SetUuidAttribute(const char* name, const Pal::Guid& value, tinyxml2::XMLElement* element)
{
    CheckElement(element);
    // Checked before anything is written, so a failure leaves the element as it was.
    if (value.IsEmpty()) {
        auto m = Pal::MessageStream();
        m << name << " cannot be empty";
        Pal::ThrowRuntimeException(m);
    }
    Write(name, value.ToString().c_str(), element);
}

void SetOptionalUuidAttribute(const char* name, const boost::optional<Pal::Guid>& value, tinyxml2::XMLElement* element)
{
    CheckElement(element);
    if (value && !value->IsEmpty())
        Write(name, value->ToString().c_str(), element);
}

const char* GetStringAttribute(const char* name, const tinyxml2::XMLElement* element)
{
    const char* text = FindText(name, element);
    if (text == nullptr)
        ThrowMissing("String", name);
    return text;
}

boost::optional<std::string> GetOptionalStringAttribute(const char* name, const tinyxml2::XMLElement* element)
{
    const char* text = FindText(name, element);
    if (text == nullptr)
        return boost::none;
    return std::string(text);
}

std::string GetUrlDecodedAttribute(const char* name, const tinyxml2::XMLElement* element)
{
    // A missing attribute fails inside GetStringAttribute and is reported as a "String" attribute.
    return UrlDecode(GetStringAttribute(name, element));
}

std::string GetOptionalUrlDecodedAttribute(const char* name, const tinyxml2::XMLElement* element)
{
    const char* text = FindText(name, element);
    return text == nullptr ? std::string() : UrlDecode(text);
}

bool GetBoolAttribute(const char* name, const tinyxml2::XMLElement* element)
{
    const char* text = FindText(name, element);
    // Missing and unreadable texts both end as no value, so "yes" is also reported as missing.
    const boost::optional<bool> value = text == nullptr ? boost::none : ParseBool(text);
    if (!value)
        ThrowMissing("Boolean", name);
    return *value;
}

boost::optional<bool> GetOptionalBoolAttribute(const char* name, const tinyxml2::XMLElement* element)
{
    const char* text = FindText(name, element);
    return text == nullptr ? boost::none : ParseBool(text);
}

std::int32_t GetInt32Attribute(const char* name, const tinyxml2::XMLElement* element)
{
    const char* text = FindText(name, element);
    // As for bool, one message covers a missing, malformed or out-of-range text.
    const boost::optional<std::int32_t> value = text == nullptr ? boost::none : ParseInt32(text);
    if (!value)
        ThrowMissing("Int32", name);
    return *value;
}

boost::optional<std::int32_t> GetOptionalInt32Attribute(const char* name, const tinyxml2::XMLElement* element)
{
    const char* text = FindText(name, element);
    return text == nullptr ? boost::none : ParseInt32(text);
}

std::int64_t GetInt64Attribute(const char* name, const tinyxml2::XMLElement* element)
{
    const char* text = FindText(name, element);
    if (text == nullptr)
        ThrowMissing("Int64", name);
    return ParseInt64(name, text);
}

// Only absence gives an empty optional; a malformed text throws from ParseInt64, unlike in the
// bool and int32 forms.
boost::optional<std::int64_t> GetOptionalInt64Attribute(const char* name, const tinyxml2::XMLElement* element)
{
    const char* text = FindText(name, element);
    if (text == nullptr)
        return boost::none;
    return ParseInt64(name, text);
}

Pal::Guid GetUuidAttribute(const char* name, const tinyxml2::XMLElement* element)
{
    const char* text = FindText(name, element);
    // The second argument describes what was expected and becomes part of the message, which does
    // not carry the attribute's name.
    Pal::ThrowIfNull(text, "Attribute present in XML.");
    return Pal::Guid::Parse(text);
}

boost::optional<Pal::Guid> GetOptionalUuidAttribute(const char* name, const tinyxml2::XMLElement* element)
{
    const char* text = FindText(name, element);
    if (text == nullptr)
        return boost::none;
    // Only absence is optional: a malformed GUID still fails in Parse.
    return Pal::Guid::Parse(text);
}

} // namespace Pal::Xml
