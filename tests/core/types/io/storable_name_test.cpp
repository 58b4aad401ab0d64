/*
 * Pins down which relative paths CheckStorableName and CheckSendableName let through, and the
 * exact text of each refusal. Both checks run through the FailureOfKind helper, which turns the
 * outcome into a string, so a table can hold accepted paths, marked <no failure>, beside refused
 * ones. Storing judges the folders as well as the last name, while sending judges the last name
 * alone. The text of a refusal to send is also passed to IsUnsendableNameText, which has to
 * recognise it from the wording.
 */
#include "core/types/io/storable_name.h"

#include "support/failure_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Veltrane::Core::Types::IO::CheckSendableName;
using Veltrane::Core::Types::IO::CheckStorableName;
using Veltrane::Core::Types::IO::IsUnsendableNameText;
using Veltrane::Core::Types::IO::UnsendableNameException;
using Veltrane::Core::Types::IO::UnstorableNameException;

std::string FailureOf(const std::string& relativePath)
{
    return TestSupport::FailureOfKind<UnstorableNameException>("refusal of a name",
                                                               [&] { CheckStorableName(relativePath); });
}

TEST(StorableName, AcceptsNamesThatCanBeListedSentAndReceivedAgain)
{
    const std::vector<std::string> accepted = {
        "", "a", "a/b.txt", "a\\b", "./a", "a//b/", "a..b", ".hidden", "r\xC3\xA9sum\xC3\xA9 & 'co'", "a*?:b",
        "x.veltrane_part.txt", std::string(241, 'n'),
        // Only the last name needs room for the part-file suffix.
        std::string(255, 'd') + "/f", std::string(255, 'd') + "\\f",
    };
    for (const std::string& path : accepted)
        EXPECT_EQ(FailureOf(path), "<no failure>") << path;
}

TEST(StorableName, RefusalsNameTheEntryAndSayWhy)
{
    struct Case {
        std::string path;
        std::string failure;
    };
    const std::string characters = "a name may not hold '\"', '<', '>' or '|'";
    const std::string longest = "a name may have at most 241 bytes, to hold the suffix \".veltrane_part\"";
    // Folders are held to the character and suffix rules too, as a|b/c and x.veltrane_part/y show.
    // A trailing slash does not hide the name before it: 242 bytes followed by / are still
    // measured against the limit of 241. A double quote inside the quoted path is written with &
    // in front of it.
    const std::vector<Case> cases = {
        {"dir/a|b.txt", "Cannot store \"dir/a|b.txt\": " + characters},
        {"a|b/c", "Cannot store \"a|b/c\": " + characters},
        {"dir/say \"hi\"", "Cannot store \"dir/say &\"hi&\"\": " + characters},
        {"<x>", "Cannot store \"<x>\": " + characters},
        {"d\\x.veltrane_part", "Cannot store \"d\\x.veltrane_part\": a name may not end in \".veltrane_part\""},
        {"x.veltrane_part/y", "Cannot store \"x.veltrane_part/y\": a name may not end in \".veltrane_part\""},
        {"d/" + std::string(242, 'n'), "Cannot store \"d/" + std::string(242, 'n') + "\": " + longest},
        {std::string(242, 'n') + "/", "Cannot store \"" + std::string(242, 'n') + "/\": " + longest},
        // A failure quotes at most 256 bytes of the client's path.
        {std::string(256, 'd') + "/f",
         "Cannot store \"" + std::string(256, 'd') + "... (cut from 258 bytes)\": a name may have at most 255 bytes"},
        // Bytes that are no text are shown escaped.
        {"d/r\xE9sum\xE9", "Cannot store \"d/r\\xE9sum\\xE9\": a name must be valid UTF-8"},
        {"d/a\nb", "Cannot store \"d/a\\x0Ab\": Relative path cannot contain NUL or control characters."},
        {"d/a\x7f", "Cannot store \"d/a\\x7F\": Relative path cannot contain NUL or control characters."},
        // The path checks come first.
        {"../a|b", "Cannot store \"../a|b\": Cannot embed '..' in relative paths."},
        {"/a", "Cannot store \"/a\": Relative path cannot begin with /"},
        {"\\a", "Cannot store \"\\a\": Relative path cannot begin with /"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FailureOf(c.path), c.failure) << c.path;
}

// Names already in the store that a listing would leave out: only the last
// name of the path is judged, by the listings' own rule.
TEST(SendableName, RefusesOnlyALastNameThatListingsLeaveOut)
{
    struct Case {
        std::string path;
        std::string failure;
    };
    const std::string characters = "a name may not hold '\"', '<', '>' or '|'";
    // A 250-byte name may be sent although storing stops at 241. A trailing slash is skipped, so
    // d/a|b/ is judged by a|b. Control characters are refused with a different reason from the one
    // that storing gives.
    const std::vector<Case> cases = {
        {"a.txt", "<no failure>"},
        {"say \"hi\"/a|b/fine.txt", "<no failure>"}, // the folders above are not judged
        {"a..b", "<no failure>"},
        {"r\xC3\xA9sum\xC3\xA9 & co", "<no failure>"},
        {std::string(250, 'n'), "<no failure>"},
        {"dir/He said \"hi\".txt", "Cannot send \"dir/He said &\"hi&\".txt\": " + characters},
        {"a<b", "Cannot send \"a<b\": " + characters},
        {"d\\x>y", "Cannot send \"d\\x5Cx>y\": " + characters}, // bytes escaped, as in every refusal
        {"d/a|b/", "Cannot send \"d/a|b/\": " + characters},
        {"d/tab\tname", "Cannot send \"d/tab\\x09name\": a name may not hold control characters"},
        {"d/r\xE9sum\xE9", "Cannot send \"d/r\\xE9sum\\xE9\": a name must be valid UTF-8"},
    };
    for (const Case& c : cases) {
        const std::string failure = TestSupport::FailureOfKind<UnsendableNameException>(
            "refusal of a name", [&] { CheckSendableName(c.path); });
        EXPECT_EQ(failure, c.failure) << c.path;
        // An accepted path yields just the placeholder, which is no refusal text to recognise.
        if (c.failure != "<no failure>") {
            EXPECT_TRUE(IsUnsendableNameText(failure)) << failure;
        }
    }
    // The same reason after Cannot store does not count, and neither does Cannot send behind
    // another prefix.
    EXPECT_FALSE(IsUnsendableNameText("Cannot store \"a|b\": " + characters));
    EXPECT_FALSE(IsUnsendableNameText("Response exception: Cannot send \"a|b\""));
}

} // namespace
