/*
 * Checks the helpers that write typed values into the attributes of a tinyxml2 element and read
 * them back. Writers are judged by the printed document, readers by attribute texts set directly
 * through tinyxml2, so a fault in one side cannot hide one in the other. Required readers throw
 * when an attribute is missing, while the optional ones return an empty result. How they treat a
 * text that is present but malformed depends on the type, and the tests fix those differences.
 */
#include "pal/xml/xml_attributes.h"

#include "pal/diagnostics/exception.h"
#include "pal/xml/xml_document.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <boost/optional.hpp>
#include <boost/optional/optional_io.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::StrEq;
using testing::ThrowsMessage;

const char* const GuidText = "00112233-4455-6677-8899-aabbccddeeff";

// Gives each test its own document with a single element "e". The document owns the element, so
// element_ must not be deleted and is valid as long as document_ lives.
class XmlAttributes : public testing::Test {
protected:
    void SetUp() override
    {
        // NewElement just creates the element; it has to be inserted as well, or the printed
        // document would not contain it.
        element_ = document_.NewElement("e");
        document_.InsertEndChild(element_);
    }

    // The element's attributes as printed, in their order.
    std::string Printed() const { return Pal::Xml::DocumentToString(document_); }

    // An element holding one attribute "a" with the given text.
    tinyxml2::XMLElement* With(const std::string& text)
    {
        // Setting the same name again replaces the text. Each call returns the same element, so a
        // pointer kept from an earlier call sees the newest text.
        element_->SetAttribute("a", text.c_str());
        return element_;
    }

    tinyxml2::XMLDocument document_;
    tinyxml2::XMLElement* element_ = nullptr;
};

// Fixes the exact text of each type, since other programs' documents have to match it: booleans as
// 1 and 0, numbers in plain decimal, GUIDs in lower case with hyphens and no braces.
TEST_F(XmlAttributes, WritersUseTheFixedTextForms)
{
    // The raw text is stored, and the printer escapes the markup characters and both kinds of
    // quotes.
    Pal::Xml::SetStringAttribute("s", std::string("a<b>&\"c'"), element_);
    Pal::Xml::SetStringAttribute("c", "plain", element_);
    // The length of 11 carries the zero byte and "tail" into the string. The output ends before
    // the zero byte. A space becomes %20, a plus %2B, and the two bytes of the accented letter are
    // encoded one by one.
    Pal::Xml::SetUrlEncodedAttribute("u", std::string("a b+\xC3\xA9\0tail", 11), element_);
    Pal::Xml::SetBoolAttribute("t", true, element_);
    Pal::Xml::SetBoolAttribute("f", false, element_);
    // The smallest value has no positive counterpart in its type, so a writer that negated it
    // first would overflow.
    Pal::Xml::SetInt32Attribute("i", std::numeric_limits<std::int32_t>::min(), element_);
    Pal::Xml::SetInt32Attribute("p", 42, element_);
    Pal::Xml::SetInt64Attribute("l", std::numeric_limits<std::int64_t>::max(), element_);
    Pal::Xml::SetInt64Attribute("n", -7, element_);
    Pal::Xml::SetUuidAttribute("g", Pal::Guid::Parse(GuidText), element_);
    EXPECT_EQ(Printed(),
              "<e s=\"a&lt;b&gt;&amp;&quot;c&apos;\" c=\"plain\" u=\"a%20b%2B%C3%A9\" t=\"1\" f=\"0\" "
              "i=\"-2147483648\" p=\"42\" l=\"9223372036854775807\" n=\"-7\" "
              "g=\"00112233-4455-6677-8899-aabbccddeeff\"/>\n");
}

// Absent and empty are different things for most types: an empty string, false and 0 are values
// and get written. The exceptions are the URL writer, which leaves out empty text, and the GUID
// writer, which treats an empty GUID like an absent one.
TEST_F(XmlAttributes, OptionalWritersWriteOnlyPresentValues)
{
    Pal::Xml::SetOptionalStringAttribute("s1", boost::none, element_);
    Pal::Xml::SetOptionalStringAttribute("s2", std::string(), element_);
    Pal::Xml::SetUrlEncodedAttributeIfNotEmpty("u1", "", element_);
    Pal::Xml::SetUrlEncodedAttributeIfNotEmpty("u2", "a b", element_);
    Pal::Xml::SetOptionalBoolAttribute("b1", boost::none, element_);
    Pal::Xml::SetOptionalBoolAttribute("b2", false, element_);
    Pal::Xml::SetOptionalInt32Attribute("i1", boost::none, element_);
    Pal::Xml::SetOptionalInt32Attribute("i2", 0, element_);
    Pal::Xml::SetOptionalInt64Attribute("l1", boost::none, element_);
    Pal::Xml::SetOptionalInt64Attribute("l2", -1, element_);
    Pal::Xml::SetOptionalUuidAttribute("g1", boost::none, element_);
    Pal::Xml::SetOptionalUuidAttribute("g2", Pal::Guid(), element_);
    Pal::Xml::SetOptionalUuidAttribute("g3", Pal::Guid::Parse(GuidText), element_);
    EXPECT_EQ(Printed(),
              "<e s2=\"\" u2=\"a%20b\" b2=\"0\" i2=\"0\" l2=\"-1\" g3=\"00112233-4455-6677-8899-aabbccddeeff\"/>\n");
}

// Writing an existing name replaces its text in place, even with another type, and neither adds a
// duplicate nor moves it to the end.
TEST_F(XmlAttributes, RewritingANameKeepsItsPlace)
{
    Pal::Xml::SetInt32Attribute("first", 1, element_);
    Pal::Xml::SetInt32Attribute("second", 2, element_);
    Pal::Xml::SetStringAttribute("first", "again", element_);
    EXPECT_EQ(Printed(), "<e first=\"again\" second=\"2\"/>\n");
}

// Where the optional writer skips an empty GUID, the required one throws and puts the attribute's
// name into the message.
TEST_F(XmlAttributes, EmptyGuidIsRefusedByName)
{
    EXPECT_THAT([&] { Pal::Xml::SetUuidAttribute("transferID", Pal::Guid(), element_); },
                ThrowsMessage<Pal::RuntimeException>(StrEq("transferID cannot be empty")));
    // The check comes before the write, so a refused value leaves no attribute behind.
    EXPECT_EQ(element_->FirstAttribute(), nullptr);
}

// Uses a suite name of its own, because GoogleTest does not allow TEST and TEST_F to share one.
TEST(XmlAttributeWriters, NullElementFailsEvenWithNothingToWrite)
{
    tinyxml2::XMLElement* none = nullptr;
    // The element is checked before the value. The optional writers fail although they have
    // nothing to write, and the required GUID writer complains about the element and not about the
    // empty GUID it was also given.
    const std::vector<std::function<void()>> writers = {
        [&] { Pal::Xml::SetStringAttribute("a", std::string("x"), none); },
        [&] { Pal::Xml::SetStringAttribute("a", "x", none); },
        [&] { Pal::Xml::SetOptionalStringAttribute("a", boost::none, none); },
        [&] { Pal::Xml::SetUrlEncodedAttribute("a", "x", none); },
        [&] { Pal::Xml::SetUrlEncodedAttributeIfNotEmpty("a", "", none); },
        [&] { Pal::Xml::SetBoolAttribute("a", true, none); },
        [&] { Pal::Xml::SetOptionalBoolAttribute("a", boost::none, none); },
        [&] { Pal::Xml::SetInt32Attribute("a", 1, none); },
        [&] { Pal::Xml::SetOptionalInt32Attribute("a", boost::none, none); },
        [&] { Pal::Xml::SetInt64Attribute("a", 1, none); },
        [&] { Pal::Xml::SetOptionalInt64Attribute("a", boost::none, none); },
        [&] { Pal::Xml::SetUuidAttribute("a", Pal::Guid(), none); },
        [&] { Pal::Xml::SetOptionalUuidAttribute("a", boost::none, none); },
    };
    for (std::size_t i = 0; i < writers.size(); ++i)
        EXPECT_THAT(writers[i], ThrowsMessage<Pal::RuntimeException>(StrEq("Null pointer: XML element cannot be null")))
            << "writer " << i;
}

struct BoolCase {
    std::string text;
    boost::optional<bool> value; // nullopt: not a bool
};

// A leading decimal number decides by being zero or not, after optional white space and a sign;
// what follows it is ignored. So "2x" is true, and "0x10" is false because reading stops at the x.
// A number too large for any integer type still counts as true. The words must match exactly,
// without capitals or surrounding spaces.
TEST_F(XmlAttributes, BoolReaderTakesNumbersAndLowerCaseWords)
{
    const std::vector<BoolCase> cases = {
        {"1", true},        {"0", false},      {"7", true},       {"-1", true},     {"+0", false},
        {" 1", true},       {"\t\n0", false},  {"2x", true},      {"0x10", false},  {"00", false},
        {"99999999999999999999999", true},     {"true", true},    {"false", false},
        {"True", boost::none},  {"TRUE", boost::none},  {"yes", boost::none},  {" true", boost::none},
        {"true ", boost::none}, {"", boost::none},      {"-", boost::none},    {"- 1", boost::none},
    };
    for (const auto& c : cases) {
        tinyxml2::XMLElement* element = With(c.text);
        EXPECT_EQ(Pal::Xml::GetOptionalBoolAttribute("a", element), c.value) << '"' << c.text << '"';
        // Both readers must agree on each text. Where the optional one returns none, the required
        // one throws.
        if (c.value) {
            EXPECT_EQ(Pal::Xml::GetBoolAttribute("a", element), *c.value) << '"' << c.text << '"';
        } else {
            // Unreadable text gets the same message as a missing attribute, so the message does
            // not prove that the attribute is absent.
            EXPECT_THAT([&] { Pal::Xml::GetBoolAttribute("a", element); },
                        ThrowsMessage<Pal::RuntimeException>(StrEq("Boolean attribute missing: a")))
                << '"' << c.text << '"';
        }
    }
}

struct Int32Case {
    std::string text;
    boost::optional<std::int32_t> value; // nullopt: not valid
};

// White space and a sign may come first, then decimal digits up to the first other character: "
// 42abc" gives 42, "1e3" gives 1 and "0x10" gives 0. At least one digit must follow the sign
// directly, so "- 1" and "+-1" are refused.
TEST_F(XmlAttributes, Int32ReaderTakesALeadingDecimalNumber)
{
    const std::vector<Int32Case> cases = {
        {"42", 42},
        {" 42abc", 42},
        {"\t-17", -17},
        {"+5", 5},
        {"007", 7},
        {"0x10", 0},
        {"1e3", 1},
        {"12 34", 12},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"2147483648", boost::none},           // beyond the range: never wrapped
        {"-2147483649", boost::none},
        {"99999999999999999999999", boost::none},
        {"abc", boost::none},
        {"", boost::none},
        {"- 1", boost::none},
        {"+-1", boost::none},
        {"true", boost::none},
    };
    for (const auto& c : cases) {
        tinyxml2::XMLElement* element = With(c.text);
        // A number outside the range yields none, the same as text without digits; a caller cannot
        // tell the two apart.
        EXPECT_EQ(Pal::Xml::GetOptionalInt32Attribute("a", element), c.value) << '"' << c.text << '"';
        if (c.value) {
            EXPECT_EQ(Pal::Xml::GetInt32Attribute("a", element), *c.value) << '"' << c.text << '"';
        } else {
            EXPECT_THAT([&] { Pal::Xml::GetInt32Attribute("a", element); },
                        ThrowsMessage<Pal::RuntimeException>(StrEq("Int32 attribute missing: a")))
                << '"' << c.text << '"';
        }
    }
}

// Takes the same leading number as the 32-bit reader, here up to both ends of the 64-bit range.
// 34359738368 is 2 to the power of 35 and would come out as 0 if it passed through 32 bits.
TEST_F(XmlAttributes, Int64ReaderTakesALeadingDecimalNumber)
{
    struct Case {
        std::string text;
        std::int64_t value;
    };
    const std::vector<Case> cases = {
        {"42", 42},
        {" \n-42abc", -42},
        {"+9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"0x10", 0},
        {"34359738368", std::int64_t{1} << 35},
    };
    for (const auto& c : cases) {
        tinyxml2::XMLElement* element = With(c.text);
        EXPECT_EQ(Pal::Xml::GetInt64Attribute("a", element), c.value) << '"' << c.text << '"';
        EXPECT_EQ(Pal::Xml::GetOptionalInt64Attribute("a", element), c.value) << '"' << c.text << '"';
    }
}

// Unlike the 32-bit readers, these let the standard exceptions through. The optional reader does
// so too: it returns none for a missing attribute but throws for a malformed one. Code that
// catches just Pal::RuntimeException does not see these.
TEST_F(XmlAttributes, Int64ReaderRaisesTheStandardConversionErrors)
{
    for (const std::string text : {"abc", "", " ", "-", "+ 1", "true"}) {
        tinyxml2::XMLElement* element = With(text);
        EXPECT_THROW(Pal::Xml::GetInt64Attribute("a", element), std::invalid_argument) << '"' << text << '"';
        EXPECT_THROW(Pal::Xml::GetOptionalInt64Attribute("a", element), std::invalid_argument) << '"' << text << '"';
    }
    // The first two texts lie one beyond either end of the range.
    for (const std::string text : {"9223372036854775808", "-9223372036854775809", "123456789012345678901234"}) {
        tinyxml2::XMLElement* element = With(text);
        EXPECT_THROW(Pal::Xml::GetInt64Attribute("a", element), std::out_of_range) << text;
        EXPECT_THROW(Pal::Xml::GetOptionalInt64Attribute("a", element), std::out_of_range) << text;
    }
}

// Reads what the writers wrote, including both ends of the 64-bit range. The name is reused, so
// each pass overwrites the value before it.
TEST_F(XmlAttributes, NumbersRoundTripThroughTheirText)
{
    for (const std::int64_t value : {std::numeric_limits<std::int64_t>::min(), std::int64_t{-1}, std::int64_t{0},
                                     std::numeric_limits<std::int64_t>::max()}) {
        Pal::Xml::SetInt64Attribute("a", value, element_);
        EXPECT_EQ(Pal::Xml::GetInt64Attribute("a", element_), value);
    }
    for (const bool value : {true, false}) {
        Pal::Xml::SetBoolAttribute("a", value, element_);
        EXPECT_EQ(Pal::Xml::GetBoolAttribute("a", element_), value);
    }
}

// The required readers name the attribute in their message, except the GUID reader, which reports
// a null pointer and leaves the name out. The URL reader uses the same words as the plain string
// reader.
TEST_F(XmlAttributes, MissingAttributesOfEveryKind)
{
    EXPECT_THAT([&] { Pal::Xml::GetStringAttribute("name", element_); },
                ThrowsMessage<Pal::RuntimeException>(StrEq("String attribute missing: name")));
    EXPECT_THAT([&] { Pal::Xml::GetUrlDecodedAttribute("name", element_); },
                ThrowsMessage<Pal::RuntimeException>(StrEq("String attribute missing: name")));
    EXPECT_THAT([&] { Pal::Xml::GetBoolAttribute("flag", element_); },
                ThrowsMessage<Pal::RuntimeException>(StrEq("Boolean attribute missing: flag")));
    EXPECT_THAT([&] { Pal::Xml::GetInt32Attribute("count", element_); },
                ThrowsMessage<Pal::RuntimeException>(StrEq("Int32 attribute missing: count")));
    EXPECT_THAT([&] { Pal::Xml::GetInt64Attribute("size", element_); },
                ThrowsMessage<Pal::RuntimeException>(StrEq("Int64 attribute missing: size")));
    EXPECT_THAT([&] { Pal::Xml::GetUuidAttribute("id", element_); },
                ThrowsMessage<Pal::RuntimeException>(StrEq("Null pointer: Attribute present in XML.")));

    EXPECT_EQ(Pal::Xml::GetOptionalStringAttribute("name", element_), boost::none);
    // This optional reader returns an empty string and not none, so a missing attribute looks the
    // same as an empty one.
    EXPECT_EQ(Pal::Xml::GetOptionalUrlDecodedAttribute("name", element_), "");
    EXPECT_EQ(Pal::Xml::GetOptionalBoolAttribute("flag", element_), boost::none);
    EXPECT_EQ(Pal::Xml::GetOptionalInt32Attribute("count", element_), boost::none);
    EXPECT_EQ(Pal::Xml::GetOptionalInt64Attribute("size", element_), boost::none);
    EXPECT_EQ(Pal::Xml::GetOptionalUuidAttribute("id", element_), boost::none);
}

// The plain readers leave the percent signs alone; the URL readers decode them and also turn a
// plus into a space. Text from the URL writer survives this, because it writes a real plus as %2B.
TEST_F(XmlAttributes, StringReadersReturnTheTextAsStored)
{
    tinyxml2::XMLElement* element = With("a%20b+c%2F");
    EXPECT_STREQ(Pal::Xml::GetStringAttribute("a", element), "a%20b+c%2F");
    EXPECT_EQ(Pal::Xml::GetOptionalStringAttribute("a", element), std::string("a%20b+c%2F"));
    EXPECT_EQ(Pal::Xml::GetUrlDecodedAttribute("a", element), "a b c/");
    EXPECT_EQ(Pal::Xml::GetOptionalUrlDecodedAttribute("a", element), "a b c/");
    // An attribute that is present but empty gives an empty string, which is distinct from none.
    // The call also replaces the shared element's text, so it has to come after the checks above.
    EXPECT_EQ(Pal::Xml::GetOptionalStringAttribute("a", With("")), std::string());
}

// The escape at the end lacks its second digit. The optional reader forgives a missing attribute
// but not a malformed text, so both throw the decoder's own message, which quotes the whole input.
TEST_F(XmlAttributes, UrlDecodingFailuresPassThrough)
{
    tinyxml2::XMLElement* element = With("abc%4");
    const auto refused = ThrowsMessage<Pal::RuntimeException>(StrEq("Invalid URL encoding 'abc%4'"));
    EXPECT_THAT([&] { Pal::Xml::GetUrlDecodedAttribute("a", element); }, refused);
    EXPECT_THAT([&] { Pal::Xml::GetOptionalUrlDecodedAttribute("a", element); }, refused);
}

TEST_F(XmlAttributes, GuidReaders)
{
    const Pal::Guid expected = Pal::Guid::Parse(GuidText);
    // Braces and capital letters are accepted when reading, although the writer produces neither.
    EXPECT_EQ(Pal::Xml::GetUuidAttribute("a", With("{00112233-4455-6677-8899-AABBCCDDEEFF}")), expected);
    EXPECT_EQ(Pal::Xml::GetOptionalUuidAttribute("a", With(GuidText)), expected);
    const auto refused = ThrowsMessage<Pal::RuntimeException>(StrEq("Not a valid GUID string."));
    EXPECT_THAT([&] { Pal::Xml::GetUuidAttribute("a", With("not-a-guid")); }, refused);
    // Empty text is a malformed GUID and not a missing one, so the optional reader throws here as
    // well.
    EXPECT_THAT([&] { Pal::Xml::GetOptionalUuidAttribute("a", With("")); }, refused);
}

} // namespace
