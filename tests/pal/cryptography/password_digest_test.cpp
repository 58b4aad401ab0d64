/*
 * Checks how stored password texts are built and verified, and the constant-time comparisons. A
 * text is a tag, "$M$" or "$S$", and the hex of a digest: MD5 over user name and password, or
 * SHA-256 over a prefix, the name and the password. The prefix comes from the environment, so
 * tests that expect aliceSha to match first unset the variable through PrefixSetting. Verification
 * returns false for a wrong password and throws for a text of the wrong shape or algorithm.
 */
#include "pal/cryptography/password_digest.h"

#include "pal/cryptography/constant_time.h"

#include "support/failure_text.h"
#include "support/scoped_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

namespace C = Pal::Cryptography;

// Expected texts computed independently: MD5("alicesecret") and
// SHA-256("Qz7!kLm2#Rb9vWx4T" "alice" "secret").
const std::string aliceMd5 = "$M$C4E31313222CF05FCDD1FC068AF5570E";
const std::string aliceSha = "$S$FDBDEFE43E4C4107995E60F5F0C71CC83B5CC6FE23CB92DA44E499950A7C4577";

using TestSupport::FailureOf;

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Sets the prefix variable (nullptr: unsets it) for one test and restores
// it afterwards.
class PrefixSetting : public TestSupport::ScopedEnvironment {
public:
    // The setting lasts as long as the object, so tests hold it in a named local; a temporary
    // would restore the variable at the end of its own statement.
    explicit PrefixSetting(const char* value)
        : ScopedEnvironment("VELTRANE_DIGEST_PREFIX", value)
    {
    }
};

TEST(PasswordDigest, WritesTheStoredForms)
{
    PrefixSetting unset(nullptr);
    EXPECT_EQ(C::PasswordDigest("alice", "secret", 0), aliceMd5);
    EXPECT_EQ(C::PasswordDigest("alice", "secret", 2), aliceSha);
    // An empty password is accepted, unlike an empty user name; the digest then covers the prefix
    // and the name alone.
    EXPECT_EQ(C::PasswordDigest("alice", "", 2),
              "$S$020980A42C1A9DBB74E29BA36D4E73BE5E9E848DB970235F9338E90574F65E99");
    EXPECT_EQ(C::PasswordDigest("admin", "", 0), "$M$21232F297A57A5A743894A0E4A801FC3");
}

TEST(PasswordDigest, ConcatenatesNameAndPasswordWithoutSeparator)
{
    PrefixSetting unset(nullptr);
    EXPECT_EQ(C::PasswordDigest("alic", "esecret", 0), aliceMd5);
    EXPECT_EQ(C::PasswordDigest("alicesec", "ret", 2), aliceSha);
}

TEST(PasswordDigest, TakesThePrefixFromTheSetting)
{
    PrefixSetting other("OtherPrefix");
    EXPECT_EQ(C::PasswordDigestPrefix(), "OtherPrefix");
    EXPECT_EQ(C::PasswordDigest("alice", "secret", 2),
              "$S$1A014AB065D7F68BBDB7D0C82E458872D15303B4815A85269B7DBD674CECB32E");
    EXPECT_EQ(C::PasswordDigest("alice", "secret", 0), aliceMd5) << "the MD5 form has no prefix";
    // The stored text does not tell which prefix made it, so after a change of the setting the
    // right password yields false, not an exception.
    EXPECT_FALSE(C::VerifyPasswordDigest("alice", "secret", aliceSha));

    // Set while the first setting is still in force. Locals end in reverse order, so this one is
    // undone first and the original value comes back last.
    PrefixSetting empty("");
    EXPECT_EQ(C::PasswordDigestPrefix(), "Qz7!kLm2#Rb9vWx4T") << "an empty setting means the default";
}

TEST(PasswordDigest, RefusesAnEmptyUserAndUnknownAlgorithms)
{
    // Algorithms 1 and 3 are unknown too, yet the message names the user: the name is checked
    // before the algorithm.
    for (int algorithm : {0, 1, 2, 3})
        EXPECT_EQ(FailureOf([&] { C::PasswordDigest("", "secret", algorithm); }),
                  "Object is not expected to be empty: username");
    for (int algorithm : {1, 3, -1})
        EXPECT_EQ(FailureOf([&] { C::PasswordDigest("alice", "secret", algorithm); }), "Unexpected");
}

TEST(VerifyPasswordDigest, AcceptsTheRightPasswordInEitherCaseOfHex)
{
    PrefixSetting unset(nullptr);
    for (const std::string& stored : {aliceMd5, aliceSha, "$M$" + Lower(aliceMd5.substr(3)), "$S$" + Lower(aliceSha.substr(3))})
        EXPECT_TRUE(C::VerifyPasswordDigest("alice", "secret", stored)) << stored;
}

TEST(VerifyPasswordDigest, RejectsWrongPasswordsWithoutFailing)
{
    PrefixSetting unset(nullptr);
    EXPECT_FALSE(C::VerifyPasswordDigest("alice", "Secret", aliceMd5));
    EXPECT_FALSE(C::VerifyPasswordDigest("alice", "secret ", aliceSha));
    EXPECT_FALSE(C::VerifyPasswordDigest("Alice", "secret", aliceSha)) << "the user name is taken as given";
    // Cut to the tag and 37 of 64 hex digits: a wrong length counts as a mismatch. The next two
    // texts have no digits at all, and 32 MD5 digits under the "$S$" tag.
    EXPECT_FALSE(C::VerifyPasswordDigest("alice", "secret", aliceSha.substr(0, 40)));
    EXPECT_FALSE(C::VerifyPasswordDigest("alice", "secret", "$M$"));
    EXPECT_FALSE(C::VerifyPasswordDigest("alice", "secret", "$S$" + aliceMd5.substr(3)));
}

TEST(VerifyPasswordDigest, RefusesTextsThatAreNoDigestWithoutShowingThem)
{
    // The shape is checked first, and its message gives only the length. A letter between two
    // dollar signs passes that check and is then matched with its case, so "$1$ABCDEF" is a bad
    // text, but "$X$00" and the "$m$" text name unsupported algorithms.
    const std::pair<std::string, std::string> cases[] = {
        {"$1$ABCDEF", "Bad hash string: (9 characters, not shown)"},
        {"$M", "Bad hash string: (2 characters, not shown)"},
        {"", "Bad hash string: (0 characters, not shown)"},
        {"M$M$ABC", "Bad hash string: (7 characters, not shown)"},
        {"$MMABC", "Bad hash string: (6 characters, not shown)"},
        {"$m$" + aliceMd5.substr(3), "Unsupported hash algorithm 'm'"},
        {"$s$" + aliceSha.substr(3), "Unsupported hash algorithm 's'"},
        {"$X$00", "Unsupported hash algorithm 'X'"},
    };
    for (const auto& testCase : cases) {
        const std::string& stored = testCase.first;
        EXPECT_EQ(FailureOf([&] { C::VerifyPasswordDigest("alice", "secret", stored); }), testCase.second) << stored;
    }
}

TEST(VerifyPasswordDigest, RefusesAnEmptyUser)
{
    EXPECT_EQ(FailureOf([] { C::VerifyPasswordDigest("", "secret", aliceMd5); }),
              "Object is not expected to be empty: username");
}

TEST(ConstantTime, ComparesWholeTexts)
{
    EXPECT_TRUE(C::EqualsInConstantTime("", ""));
    EXPECT_TRUE(C::EqualsInConstantTime(std::string("a\0b", 3), std::string("a\0b", 3)));
    EXPECT_FALSE(C::EqualsInConstantTime(std::string("a\0b", 3), std::string("a\0c", 3)));
    EXPECT_FALSE(C::EqualsInConstantTime("abc", "abcd"));
    EXPECT_FALSE(C::EqualsInConstantTime("abc", "ABC"));

    EXPECT_TRUE(C::EqualsIgnoreCaseInConstantTime("$S$ABCDEF", "$s$abcdef"));
    // The four signs sit just outside the letter ranges, '@' and '[' around A to Z, '`' and '{'
    // around a to z, where a range check off by one would show.
    EXPECT_TRUE(C::EqualsIgnoreCaseInConstantTime("AZaz09@[`{", "azAZ09@[`{"));
    EXPECT_FALSE(C::EqualsIgnoreCaseInConstantTime("@", "`")) << "0x40 and 0x60 are no letters";
    EXPECT_FALSE(C::EqualsIgnoreCaseInConstantTime("[", "{"));
    // These bytes also differ by just 0x20, and are one letter in two cases in Latin-1, but only
    // ASCII letters are folded.
    EXPECT_FALSE(C::EqualsIgnoreCaseInConstantTime("\xC9", "\xE9"));
    EXPECT_FALSE(C::EqualsIgnoreCaseInConstantTime("abc", "abd"));
    EXPECT_FALSE(C::EqualsIgnoreCaseInConstantTime("abc", "ab"));
    EXPECT_FALSE(C::EqualsIgnoreCaseInConstantTime(std::string("a\0x", 3), std::string("a\0y", 3)))
        << "compares every byte, NUL bytes included";
}

} // namespace
