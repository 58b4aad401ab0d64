/*
 * Pins down the text forms, byte layout, ordering and random creation of the GUID type, then the
 * ranges of the random number functions. One sample value, written both as text and as bytes,
 * links the parsing, printing and swapping tests. The first three groups are stored least
 * significant byte first but printed most significant first, and the expected values for swapping
 * and ordering follow from that.
 */
#include "pal/system/guid.h"

#include "pal/system/random.h"

#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using Pal::Guid;
using TestSupport::FailureOf;

const char* const sampleText = "00112233-4455-6677-8899-aabbccddeeff";
// The group 00112233 is stored as 33 22 11 00, while the last eight bytes keep the order of the
// text. No byte value occurs twice, so any misplaced byte shows.
const Guid::Bytes sampleBytes = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

// Builds a GUID that is zero except for one byte. The index, 0 to 15, counts stored bytes and not
// text positions: WithByte(0, 7) prints as 00000007 in its first group.
Guid WithByte(int index, std::uint8_t value)
{
    Guid::Bytes bytes{};
    bytes[static_cast<std::size_t>(index)] = value;
    return Guid::FromBytes(bytes);
}

TEST(Guid, EmptyByDefaultAndPrintsAsZeros)
{
    EXPECT_TRUE(Guid().IsEmpty());
    EXPECT_TRUE(Guid::Empty.IsEmpty());
    EXPECT_EQ(Guid(), Guid::Empty);
    EXPECT_EQ(Guid().ToString(), "00000000-0000-0000-0000-000000000000");
    // Sets only the last byte, so IsEmpty has to look at all 16.
    EXPECT_FALSE(WithByte(15, 1).IsEmpty());
    EXPECT_EQ(sizeof(Guid), 16u);
}

TEST(Guid, KeepsTheFirstThreeGroupsLeastSignificantByteFirst)
{
    const Guid guid = Guid::Parse(sampleText);
    EXPECT_EQ(guid.ToBytes(), sampleBytes);
    EXPECT_EQ(guid.ToString(), sampleText);
    // Printing is also checked from raw bytes, so a mistake in Parse cannot be hidden by the same
    // mistake in ToString.
    EXPECT_EQ(Guid::FromBytes(sampleBytes).ToString(), sampleText);
}

TEST(Guid, SwapByteOrderGivesTheMostSignificantFirstLayout)
{
    const Guid swapped = Guid::SwapByteOrder(Guid::Parse(sampleText));
    const Guid::Bytes expected = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                  0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    EXPECT_EQ(swapped.ToBytes(), expected);
    // ToString does not know about the swap and still reads the first three groups least
    // significant byte first, so their bytes print reversed. Swapping again restores the original.
    EXPECT_EQ(swapped.ToString(), "33221100-5544-7766-8899-aabbccddeeff");
    EXPECT_EQ(Guid::SwapByteOrder(swapped), Guid::Parse(sampleText));
}

TEST(Guid, AcceptsUpperCaseAndOnePairOfBraces)
{
    const Guid expected = Guid::FromBytes(sampleBytes);
    for (const char* text : {"00112233-4455-6677-8899-AABBCCDDEEFF", "{00112233-4455-6677-8899-aabbccddeeff}",
                             "{00112233-4455-6677-8899-AaBbCcDdEeFf}"}) {
        EXPECT_TRUE(Guid::IsValid(text)) << text;
        EXPECT_EQ(Guid::Parse(text), expected) << text;
        EXPECT_EQ(Guid::Parse(text).ToString(), sampleText) << text;
    }
}

TEST(Guid, RefusesEveryOtherForm)
{
    // Several entries have the right length of 36 and fail only by a shifted hyphen, a hyphen in
    // place of a digit or the letter g, so a length check alone would let them through.
    const char* const invalid[] = {
        "",
        "00112233445566778899aabbccddeeff",
        "00112233-4455-6677-8899-aabbccddeeff ",
        " 00112233-4455-6677-8899-aabbccddeeff",
        "00112233-4455-6677-8899-aabbccddeeff}",
        "{00112233-4455-6677-8899-aabbccddeeff",
        "{{00112233-4455-6677-8899-aabbccddeeff}}",
        "(00112233-4455-6677-8899-aabbccddeeff)",
        "0011223-34455-6677-8899-aabbccddeeff",
        "00112233-4455-6677-8899-aabbccddeef",
        "00112233-4455-6677-8899-aabbccddeeff0",
        "00112233-4455-6677-8899--abbccddeeff",
        "00112233-4455-6677-8899-aabbccddeefg",
        "{00112233-4455-6677-8899-aabbccddeeff}x",
        "{}",
    };
    for (const char* text : invalid) {
        EXPECT_FALSE(Guid::IsValid(text)) << "'" << text << "'";
        // Starts from a value that is not empty, because otherwise a TryParse that cleared its
        // result on failure would go unnoticed.
        Guid untouched = WithByte(0, 7);
        EXPECT_FALSE(Guid::TryParse(text, &untouched)) << text;
        EXPECT_EQ(untouched, WithByte(0, 7));
        EXPECT_EQ(FailureOf([&] { Guid::Parse(text); }), "Not a valid GUID string.") << text;
    }
}

TEST(Guid, TryParseStoresTheValue)
{
    Guid result;
    EXPECT_TRUE(Guid::TryParse("{00112233-4455-6677-8899-AABBCCDDEEFF}", &result));
    EXPECT_EQ(result, Guid::FromBytes(sampleBytes));
}

// The order is that of four 32-bit words and not of the printed text. In the group example below,
// ffff in group 2 makes word 1 0x0000ffff, which is less than the 0x00010000 made by 0001 in group
// 3, although the texts sort the other way round.
TEST(Guid, OrdersByLittleEndianWordsFirstWordFirst)
{
    EXPECT_LT(WithByte(0, 1), WithByte(0, 2));
    EXPECT_FALSE(WithByte(0, 2) < WithByte(0, 1));
    // Byte 3 is the most significant byte of word 0.
    Guid::Bytes high{}, low{};
    // Word 0 is 0x01000000 here and 0x000000ff in low; comparing byte by byte from the front would
    // give the opposite order.
    high[3] = 1;
    low[0] = 0xff;
    EXPECT_LT(Guid::FromBytes(low), Guid::FromBytes(high));
    // Word 0 decides before word 3.
    Guid::Bytes first{}, last{};
    first[0] = 1;
    last[15] = 0xff;
    EXPECT_LT(Guid::FromBytes(last), Guid::FromBytes(first));
    // Word 1 holds group 3 in its upper half.
    EXPECT_LT(Guid::Parse("00000000-ffff-0000-0000-000000000000"),
              Guid::Parse("00000000-0000-0001-0000-000000000000"));
    // A value must not be less than itself, or sorted containers such as std::set would not work
    // with GUIDs.
    EXPECT_FALSE(Guid() < Guid());
    EXPECT_NE(WithByte(9, 1), WithByte(10, 1));
}

TEST(Guid, NewGuidsAreRandomVersion4Values)
{
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const Guid guid = Guid::NewGuid();
        const std::string text = guid.ToString();
        EXPECT_FALSE(guid.IsEmpty());
        // Position 14 starts the third group and holds the version digit. Position 19 starts the
        // fourth, where the variant bits 10 allow only 8, 9, a or b.
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
        EXPECT_EQ(Guid::Parse(text), guid);
        seen.insert(text);
    }
    // 122 random bits remain beside version and variant, so a repeat among 200 values points to a
    // broken generator and not to chance.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(RandomNumbers, DrawsStayInTheirRanges)
{
    bool sawDifferentBytes = false;
    const int firstByte = Pal::Random::NextByte();
    for (int i = 0; i < 2000; ++i) {
        const double value = Pal::Random::NextDouble();
        EXPECT_GE(value, 0.0);
        // 1.0 itself is allowed, so code that scales the value to an index has to handle the upper
        // end.
        EXPECT_LE(value, 1.0);
        EXPECT_LE(Pal::Random::NextUInt16(), 65535);
        const int byte = Pal::Random::NextByte();
        EXPECT_LE(byte, 255);
        // A single differing byte in 2000 draws is enough; this catches a source that keeps
        // returning the same value.
        sawDifferentBytes = sawDifferentBytes || byte != firstByte;
    }
    EXPECT_TRUE(sawDifferentBytes);
}

TEST(RandomNumbers, FillsSecureBytes)
{
    std::array<unsigned char, 64> first{}, second{};
    Pal::Random::FillSecureBytes(first.data(), first.size());
    Pal::Random::FillSecureBytes(second.data(), second.size());
    // Both arrays start as zeros, so a fill that writes nothing fails here too.
    EXPECT_NE(first, second);
    // A null pointer is accepted when the length is 0.
    Pal::Random::FillSecureBytes(nullptr, 0);
}

} // namespace
