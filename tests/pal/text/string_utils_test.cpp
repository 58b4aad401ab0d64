/*
 * Pins down the byte-level behaviour of the string helpers, mostly through tables of inputs and
 * expected results. Several helpers come in two forms, one returning a new string and one changing
 * its argument, and whether the argument is const or a temporary selects the form under test.
 * Letter case and whitespace follow fixed ASCII sets, independent of the locale, and bytes above
 * 0x7F pass through unchanged. Texts with a NUL byte are built with an explicit length, since
 * comparison has to cover the bytes after it.
 */
#include "pal/text/string_utils.h"

#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <strings.h>

namespace {

using Pieces = std::vector<std::string>;
namespace SU = Pal::StringUtils;
using TestSupport::FailureOf;

TEST(StringSplit, CutsAtEachDelimiterAndTrimsEveryPiece)
{
    struct Case {
        std::string text;
        std::string delimiters;
        Pieces expected;
    };
    // Whether a last piece exists is settled before trimming: "a," ends at its delimiter and gives
    // one piece, while "a, " has a blank left over that becomes an empty second piece. For the
    // same reason "" gives no piece and blanks alone give one. Each character of the delimiters
    // cuts by itself, and without delimiters the whole text is one trimmed piece.
    const Case cases[] = {
        {"a,,b", ",", {"a", "", "b"}},
        {",a", ",", {"", "a"}},
        {"a,", ",", {"a"}},
        {"a, ", ",", {"a", ""}},
        {" x ; y ", ";", {"x", "y"}},
        {"", ",", {}},
        {"   ", ",", {""}},
        {" a b ", "", {"a b"}},
        {"", "", {}},
        {"1.2-3", ".-", {"1", "2", "3"}},
        {"7.7.0", ".", {"7", "7", "0"}},
        {"\tk\r\n=\n v ", "=", {"k", "v"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SU::Split(c.text, c.delimiters), c.expected) << "'" << c.text << "' at '" << c.delimiters << "'";
}

TEST(StringJoin, PutsTheSeparatorBetweenParts)
{
    EXPECT_EQ(SU::Join({}, ", "), "");
    EXPECT_EQ(SU::Join({"a"}, ", "), "a");
    // An empty part still gets its separators, so the number of parts stays visible.
    EXPECT_EQ(SU::Join({"a", "", "c"}, ", "), "a, , c");
}

TEST(StringTrim, StripsOnlyBlankTabCarriageReturnAndLineFeed)
{
    EXPECT_EQ(SU::WhitespaceCharacters(), " \r\t\n");
    // Being const, it selects the form that returns a copy.
    const std::string padded = " \t\r\nx y\n ";
    EXPECT_EQ(SU::Trim(padded), "x y");
    EXPECT_EQ(SU::Trim(std::string(" \t ")), "");
    // Vertical tab and form feed count as space for isspace, but not here.
    EXPECT_EQ(SU::Trim(std::string("\vx\f")), "\vx\f");

    // Not const, so this call changes the string itself.
    std::string inPlace = "  both  ";
    SU::Trim(inPlace);
    EXPECT_EQ(inPlace, "both");

    std::string start = " \n lead ";
    SU::TrimStart(start);
    EXPECT_EQ(start, "lead ");
    std::string end = " trail \r\n";
    SU::TrimEnd(end);
    EXPECT_EQ(end, " trail");
    // With nothing but blanks there is no last character to keep, and the string becomes empty.
    std::string blank = "   ";
    SU::TrimEnd(blank);
    EXPECT_EQ(blank, "");
}

TEST(RemoveWhitespace, RemovesTheFourCharactersAnywhere)
{
    // Const again for the copying form. Here inner whitespace goes too, not only that at the ends.
    const std::string text = " a\tb \r\nc \n";
    EXPECT_EQ(SU::RemoveWhitespace(text), "abc");
    EXPECT_EQ(SU::RemoveWhitespace(std::string("x\vy")), "x\vy");
    std::string inPlace = "1 2\t3";
    SU::RemoveWhitespace(inPlace);
    EXPECT_EQ(inPlace, "123");
}

TEST(CaseConversion, ChangesOnlyAsciiLetters)
{
    // The t between the accented letters changes while their bytes stay, so conversion works byte
    // by byte and skips anything outside ASCII.
    const std::string mixed = "Straße-ÉtÉ 42";
    EXPECT_EQ(SU::ToUpper(mixed), "STRAßE-ÉTÉ 42");
    EXPECT_EQ(SU::ToLower(mixed), "straße-ÉtÉ 42");
    // In Latin-1 these bytes are letters, so a conversion that followed such a locale could change
    // the first.
    EXPECT_EQ(SU::ToLower(std::string("\xC0\xDF")), "\xC0\xDF");
}

TEST(Affixes, MatchBytesAtEitherEnd)
{
    EXPECT_TRUE(SU::StartsWith("", ""));
    EXPECT_TRUE(SU::StartsWith("abc", ""));
    EXPECT_TRUE(SU::StartsWith("abc", "ab"));
    EXPECT_FALSE(SU::StartsWith("ab", "abc"));
    EXPECT_FALSE(SU::StartsWith("abc", "AB"));
    EXPECT_TRUE(SU::StartsWith("abc", 'a'));
    EXPECT_FALSE(SU::StartsWith("", 'a'));
    // An empty text has no first character, and its terminator does not count as one.
    EXPECT_FALSE(SU::StartsWith("", '\0'));

    EXPECT_TRUE(SU::EndsWith("", ""));
    EXPECT_TRUE(SU::EndsWith("file.veltrane_part", ".veltrane_part"));
    // The suffix is longer than the text, which must give false without reading before its start.
    EXPECT_FALSE(SU::EndsWith("part", "x.part"));
    EXPECT_TRUE(SU::EndsWith("dir/", '/'));
    EXPECT_FALSE(SU::EndsWith("", '/'));
}

TEST(ReplaceAll, ReplacesLeftToRightWithoutRescanning)
{
    struct Case {
        std::string text, from, to, expected;
    };
    // Inserted text is not searched again, or replacing "a" by "aa" would never end. Matches do
    // not overlap, so "aaaa" holds "aa" twice, not three times. An empty search text leaves the
    // input as it is.
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa"},
        {"a.b.c", ".", "", "abc"},
        {"abc", "", "x", "abc"},
        {"abc", "b", "b", "abc"},
        {"", "a", "b", ""},
        {"aaaa", "aa", "b", "bb"},
        {"C:\\a\\b", "\\", "/", "C:/a/b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SU::ReplaceAll(c.text, c.from, c.to), c.expected) << c.text;
}

TEST(BoolText, IsOneAndZeroAndReadsOnlyTrueOrOne)
{
    EXPECT_EQ(SU::BoolToString(true), "1");
    EXPECT_EQ(SU::BoolToString(false), "0");
    EXPECT_TRUE(SU::StringToBool("true"));
    EXPECT_TRUE(SU::StringToBool("1"));
    // Case, blanks and other words for yes are not accepted, so a value must be trimmed before it
    // is read.
    for (const char* text : {"True", "TRUE", " 1", "yes", "0", "", "1 "})
        EXPECT_FALSE(SU::StringToBool(text)) << text;
}

TEST(SafeCopy, TruncatesAndAlwaysTerminates)
{
    char small[3] = {'x', 'x', 'x'};
    SU::SafeCopy("hello", small, sizeof small);
    // A size of 3 leaves room for two characters and the terminator.
    EXPECT_EQ(std::string(small, sizeof small), std::string("he\0", 3));

    char large[6];
    // Filled beforehand so that the zeros after "ab" can only come from the copy, which clears the
    // whole rest of the buffer.
    std::fill(std::begin(large), std::end(large), 'x');
    SU::SafeCopy("ab", large, sizeof large);
    EXPECT_EQ(std::string(large, sizeof large), std::string("ab\0\0\0\0", 6));
}

TEST(SafeCopy, RefusesBadArgumentsBeforeWriting)
{
    // Holds four letters and no terminator, so it is compared by length below.
    char buffer[4] = {'k', 'e', 'e', 'p'};
    struct Case {
        const char* source;
        char* destination;
        int size;
        const char* message;
    };
    // The second row has every argument wrong and still reports the source, which shows the order
    // of the checks: source, destination, size.
    const Case cases[] = {
        {nullptr, buffer, 4, "Source string pointer cannot be null"},
        {nullptr, nullptr, 0, "Source string pointer cannot be null"},
        {"x", nullptr, 4, "Invalid destination buffer"},
        {"x", buffer, 0, "Invalid destination buffer length"},
        {"x", buffer, -1, "Invalid destination buffer length"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FailureOf([&] { SU::SafeCopy(c.source, c.destination, c.size); }), c.message);
        EXPECT_EQ(std::string(buffer, 4), "keep");
    }
}

TEST(FormatFloat, WritesFixedPointWithTheGivenDigits)
{
    EXPECT_EQ(SU::FormatFloat(2.0, 3), "2.000");
    EXPECT_EQ(SU::FormatFloat(2.0, 0), "2");
    EXPECT_EQ(SU::FormatFloat(2.5f, 1), "2.5");
    // -0.125 is exact in binary and lies midway between two results. The tie goes to the even
    // digit, giving -0.12 and not -0.13.
    EXPECT_EQ(SU::FormatFloat(-0.125, 2), "-0.12");
    EXPECT_EQ(SU::FormatFloat(1234567.0, 1), "1234567.0");
}

TEST(FromCString, TreatsNullAsEmpty)
{
    EXPECT_EQ(SU::FromCString(nullptr), "");
    EXPECT_EQ(SU::FromCString("abc"), "abc");
}

TEST(StringCompare, OrdersUnsignedBytesThenLength)
{
    EXPECT_TRUE(SU::Equals("abc", "abc"));
    EXPECT_FALSE(SU::Equals("abc", "ABC"));
    // The texts differ only after the NUL byte, so a comparison that stopped there would call them
    // equal.
    EXPECT_FALSE(SU::Equals(std::string("a\0b", 3), std::string("a\0c", 3)));

    EXPECT_EQ(SU::Compare("abc", "abc"), 0);
    // When one text is the start of the other, the result is exactly -1 or 1. For differing bytes
    // only the sign is checked.
    EXPECT_EQ(SU::Compare("ab", "abc"), -1);
    EXPECT_EQ(SU::Compare("abc", "ab"), 1);
    EXPECT_EQ(SU::Compare("", ""), 0);
    EXPECT_LT(SU::Compare("abc", "abd"), 0);
    // As a signed char 0xE9 would be negative and sort before "z".
    EXPECT_GT(SU::Compare("\xE9", "z"), 0) << "bytes compare unsigned";
}

TEST(CompareIgnoreCase, FoldsAsciiAndComparesTheWholeTextNulIncluded)
{
    EXPECT_TRUE(SU::EqualsIgnoreCase("ABC", "abc"));
    EXPECT_FALSE(SU::EqualsIgnoreCase("abc", "abd"));
    EXPECT_FALSE(SU::EqualsIgnoreCase("ab", "abc"));
    EXPECT_FALSE(SU::EqualsIgnoreCase("\xC9", "\xE9")) << "only ASCII letters fold";
    // A NUL byte is a byte like any other: "alice" and "alice\0junk" are
    // two names, not one.
    const std::string first("same\0one", 8);
    const std::string second("SAME\0two", 8);
    EXPECT_FALSE(SU::EqualsIgnoreCase(first, second));
    // The texts match up to and including the NUL byte, then "o" comes before "t".
    EXPECT_LT(SU::CompareIgnoreCase(first, second), 0);
    EXPECT_TRUE(SU::EqualsIgnoreCase(first, std::string("SAME\0ONE", 8)));
    const std::string suffixed("alice\0junk", 10);
    EXPECT_FALSE(SU::EqualsIgnoreCase("alice", suffixed));
    EXPECT_FALSE(SU::EqualsIgnoreCase(suffixed, "ALICE"));
    EXPECT_LT(SU::CompareIgnoreCase("alice", suffixed), 0) << "the shorter text first";
    EXPECT_GT(SU::CompareIgnoreCase(suffixed, "alice"), 0);

    // Without folding, "B" (0x42) would sort before "a" (0x61) and turn the order round.
    EXPECT_LT(SU::CompareIgnoreCase("apple", "Banana"), 0);
    EXPECT_GT(SU::CompareIgnoreCase("Cherry", "banana"), 0);
    EXPECT_LT(SU::CompareIgnoreCase("ab", "ABC"), 0);
    // "_" is 0x5F, between "A" (0x41) and "a" (0x61), so it sorts first only when letters fold to
    // lower case.
    EXPECT_LT(SU::CompareIgnoreCase("_", "A"), 0) << "letters fold to lower case, as strcasecmp does";
    // Only the signs are compared, because strcasecmp promises no particular values.
    EXPECT_EQ(SU::CompareIgnoreCase("_", "A") < 0, strcasecmp("_", "A") < 0);
}

} // namespace
