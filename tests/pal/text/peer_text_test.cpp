/*
 * Checks how text from a peer is made fit for a trace: cut to a bounded length, then escaped so
 * that it stays on one line. The tests take the two steps alone first and then combined, because
 * their order decides whether an escape can be torn apart. Lengths are given explicitly wherever a
 * text contains a NUL byte.
 */
#include "pal/text/peer_text.h"

#include <gtest/gtest.h>

namespace {

namespace PeerText = Pal::PeerText;

TEST(PeerText, CutsAfter256BytesAndSaysSo)
{
    struct Case {
        std::string text;
        std::string cut;
    };
    const std::string e = "\xC3\xA9"; // a two-byte UTF-8 character
    const std::string euro = "\xE2\x82\xAC";
    // The suffix gives the full length in bytes. With 254 letters and the three-byte character,
    // only two of its bytes fit in 256, so the cut steps back to 254. Stepping back ends after
    // three bytes, which is why 300 bytes of 0x80 leave 253.
    const Case cases[] = {
        {"", ""},
        {std::string(256, 'a'), std::string(256, 'a')},
        {std::string(257, 'a'), std::string(256, 'a') + "... (cut from 257 bytes)"},
        // A character that the 256th byte splits is left out whole.
        {std::string(255, 'a') + e + "b", std::string(255, 'a') + "... (cut from 258 bytes)"},
        {std::string(254, 'a') + e + "b", std::string(254, 'a') + e + "... (cut from 257 bytes)"},
        {std::string(254, 'a') + euro + "b", std::string(254, 'a') + "... (cut from 258 bytes)"},
        // Bytes that are not UTF-8 are cut where they fall.
        {std::string(300, '\x80'), std::string(253, '\x80') + "... (cut from 300 bytes)"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(PeerText::Cut(test.text), test.cut) << test.text.size() << " bytes";
}

TEST(PeerText, EscapesControlBytesSoThatATextStaysOnOneLine)
{
    // The length of 13 carries the text past its NUL byte. The backslash is doubled so that an
    // escape can be told from the same characters in the original.
    EXPECT_EQ(PeerText::Escape(std::string("a\nb\r\t\x1B[2J\x7F\0z\\", 13)),
              "a\\x0Ab\\x0D\\x09\\x1B[2J\\x7F\\x00z\\\\");
    EXPECT_EQ(PeerText::Escape("caf\xC3\xA9 ok"), "caf\xC3\xA9 ok") << "UTF-8 passes unchanged";
    EXPECT_EQ(PeerText::EscapeControlBytes("a\\x0A\nb"), "a\\x0A\\x0Ab") << "a backslash stays as it is";
    // Cut first, so that escapes are never cut apart.
    std::string escaped;
    // 256 of the 300 newlines survive the cut and each becomes four characters, so the limit
    // applies to the original bytes, not to the 1024 written.
    for (int i = 0; i < 256; ++i)
        escaped += "\\x0A";
    EXPECT_EQ(PeerText::ForTrace(std::string(300, '\n')), escaped + "... (cut from 300 bytes)");
}

TEST(PeerText, TellsControlBytesNulIncluded)
{
    EXPECT_FALSE(PeerText::HasControlBytes("alice"));
    EXPECT_FALSE(PeerText::HasControlBytes("caf\xC3\xA9"));
    EXPECT_FALSE(PeerText::HasControlBytes(""));
    // As a plain literal this would end at the NUL byte and look harmless.
    EXPECT_TRUE(PeerText::HasControlBytes(std::string("alice\0junk", 10)));
    EXPECT_TRUE(PeerText::HasControlBytes("alice\n"));
    EXPECT_TRUE(PeerText::HasControlBytes("\x1B[2J"));
    EXPECT_TRUE(PeerText::HasControlBytes("\x7F"));
}

} // namespace
