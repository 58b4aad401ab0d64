/*
 * Pins down the Base64, URL, hex and BCD codecs by comparing results with literal expected values
 * and by feeding encoder output back into the decoder. Malformed Base64 and URL text is checked
 * through the message FailureOf returns, while HexDecode reports it with false and may leave bytes
 * in its output argument. The tests share no state, so they can run in any order.
 */
#include "pal/text/text_encoding.h"

#include "support/failure_text.h"

#include <gtest/gtest.h>

namespace {

namespace E = Pal::Encoding;
using Bytes = std::vector<unsigned char>;

using TestSupport::FailureOf;

std::string AllByteValues()
{
    std::string bytes;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    return bytes;
}

TEST(Base64, EncodesTheStandardVectors)
{
    // Lengths 0 to 6 cover each padding case. The last pair reaches the two symbols that are
    // neither letters nor digits: FB FF splits into the six-bit groups 62, 63 and 60, printed as
    // +, / and 8, then one pad.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xFB\xFF", "+/8="},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(E::Base64Encode(bytes), text);
        EXPECT_EQ(E::Base64DecodeToString(text), bytes) << text;
    }
}

TEST(Base64, RoundTripsEveryByteValueAndKeepsNulBytes)
{
    const std::string bytes = AllByteValues();
    const std::string text = E::Base64Encode(bytes);
    // 256 bytes become 344 characters, and they must stay on one line.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(E::Base64DecodeToString(text), bytes);
    EXPECT_EQ(E::Base64Decode(text), Bytes(bytes.begin(), bytes.end()));
}

TEST(Base64, ChecksOnlyTheLength)
{
    EXPECT_EQ(E::Base64Decode(""), Bytes{});
    EXPECT_EQ(E::Base64Decode("===="), Bytes{0});
    // Characters outside the alphabet count as zero bits, so !!!! adds three zero bytes instead of
    // failing.
    EXPECT_EQ(E::Base64Decode("Zm9v!!!!"), (Bytes{'f', 'o', 'o', 0, 0, 0}));
    for (const char* text : {"Zm9", "Z", "Zm9vY"})
        EXPECT_EQ(FailureOf([&] { E::Base64Decode(text); }), "Invalid base64 encoded data") << text;
    EXPECT_EQ(FailureOf([] { E::Base64DecodeToString("abcde"); }), "Invalid base64 encoded data");
}

TEST(UrlEncode, KeepsUnreservedAndEscapesEverythingElse)
{
    EXPECT_EQ(UrlEncode("a b+c/\xC3\xA9"), "a%20b%2Bc%2F%C3%A9");
    EXPECT_EQ(UrlEncode("-_.~"), "-_.~");
    EXPECT_EQ(UrlEncode("AZaz09%"), "AZaz09%25");
    EXPECT_EQ(UrlEncode(std::string("\x01\x7F\x80\xFF", 4)), "%01%7F%80%FF");
    EXPECT_EQ(UrlEncode(""), "");
}

TEST(UrlEncode, FormsDifferInHowTheyTreatNulBytes)
{
    // The length is needed: built from the literal alone, the string would end at the NUL and hold
    // just "a".
    const std::string withNul("a\0b", 3);
    EXPECT_EQ(UrlEncode(withNul), "a%00b");
    EXPECT_EQ(UrlEncodeCString(withNul), "a");
    EXPECT_EQ(UrlEncode(withNul.data(), 3), "a%00b");
    EXPECT_EQ(UrlEncode(withNul.data(), 1), "a");
    EXPECT_EQ(UrlEncode("abc", 0), "");
    // A negative length counts as empty input, not as an error.
    EXPECT_EQ(UrlEncode("abc", -4), "");
    EXPECT_EQ(Pal::Encoding::UrlEncode(withNul), "a%00b");
}

TEST(UrlDecode, ReadsPlusAndPercentEscapes)
{
    // A character that is no hex digit counts as zero: %4z is 0x40, which is "@", and %zz is a NUL
    // byte.
    const std::pair<std::string, std::string> cases[] = {
        {"a+b%2fc%2F", "a b/c/"},
        {"%zz", std::string(1, '\0')},
        {"%4z", "@"},
        {"", ""},
        {"%41%42c", "ABc"},
        {"%25", "%"},
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(UrlDecode(text), bytes) << text;
    EXPECT_EQ(UrlDecode("x%41y", 4), "xA");
    EXPECT_EQ(UrlDecode("abc", 0), "");
}

TEST(UrlDecode, RefusesATruncatedEscapeNamingTheInput)
{
    EXPECT_EQ(FailureOf([] { UrlDecode(std::string("abc%4")); }), "Invalid URL encoding 'abc%4'");
    EXPECT_EQ(FailureOf([] { UrlDecode("%"); }), "Invalid URL encoding '%'");
    // The length ends the input after the percent sign, so the 4 behind it is neither used as a
    // digit nor shown in the message.
    EXPECT_EQ(FailureOf([] { UrlDecode("ab%4", 3); }), "Invalid URL encoding 'ab%'");
}

TEST(UrlDecode, NamesAtMost256BytesOfALongInput)
{
    // The text of a peer's attribute, which may be megabytes long.
    const std::string text = std::string(100000, 'a') + "%";
    EXPECT_EQ(FailureOf([&] { UrlDecode(text); }),
              "Invalid URL encoding '" + std::string(256, 'a') + "... (cut from 100001 bytes)'");
}

TEST(UrlCodec, NullPointersFailWithTheFunctionName)
{
    const char* none = nullptr;
    EXPECT_EQ(FailureOf([&] { UrlEncode(none); }), "Null pointer passed to UrlEncode.");
    EXPECT_EQ(FailureOf([&] { UrlDecode(none); }), "Null pointer passed to UrlDecode.");
}

TEST(UrlCodec, DecodingGivesBackWhatWasEncoded)
{
    const std::string samples[] = {AllByteValues(), "name with spaces+plus", "\xE2\x82\xAC/%~"};
    // The round trip depends on a literal plus being encoded as %2B, since the decoder turns a
    // bare plus into a space.
    for (const auto& bytes : samples)
        EXPECT_EQ(UrlDecode(UrlEncode(bytes)), bytes);
}

TEST(HexCodec, EncodesUpperCaseAndDecodesEitherCase)
{
    const Bytes bytes{0x00, 0xAB, 0x7F};
    EXPECT_EQ(E::HexEncode(bytes), "00AB7F");
    EXPECT_EQ(E::HexEncode(bytes.data(), 3), "00AB7F");
    EXPECT_EQ(E::HexEncode(bytes.data(), 0), "");
    EXPECT_EQ(E::HexEncode(Bytes{}), "");

    // The old content shows that decoding replaces the output and does not append to it.
    Bytes decoded{0x55};
    EXPECT_TRUE(E::HexDecode("00ab7F", decoded));
    EXPECT_EQ(decoded, bytes);
    EXPECT_TRUE(E::HexDecode("", decoded));
    EXPECT_TRUE(decoded.empty());
}

TEST(HexCodec, ReportsBadTextByResult)
{
    Bytes decoded{0x55};
    EXPECT_FALSE(E::HexDecode("ABC", decoded));
    EXPECT_TRUE(decoded.empty());
    // Pairs are decoded in order, so A1 is already stored when G is refused. After false the
    // output may hold such a partial result.
    EXPECT_FALSE(E::HexDecode("A1G2", decoded));
    EXPECT_EQ(decoded, Bytes{0xA1});
    EXPECT_FALSE(E::HexDecode("0x", decoded));
    EXPECT_FALSE(E::HexDecode(" 1", decoded));
}

TEST(Bcd, PacksTwoDecimalDigits)
{
    EXPECT_EQ(E::ToBcd(59), 0x59);
    EXPECT_EQ(E::ToBcd(0), 0x00);
    EXPECT_EQ(E::ToBcd(99), 0x99);
    EXPECT_EQ(E::FromBcd(0x59), 59);
    EXPECT_EQ(E::FromBcd(0x09), 9);
    // Nibbles above 9 are capped at 99: plain arithmetic would give 15 * 10 + 15 = 165 here and
    // 111 for 0xAB.
    EXPECT_EQ(E::FromBcd(0xFF), 99);
    EXPECT_EQ(E::FromBcd(0xAB), 99);
    for (unsigned char value = 0; value < 100; ++value)
        EXPECT_EQ(E::FromBcd(E::ToBcd(value)), value);
}

} // namespace
