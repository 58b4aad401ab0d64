/*
 * Checks that user accounts survive being written to XML and read back, both as a message and in
 * the stored form used for the users file. Small helpers turn accounts into text and attribute
 * strings into accounts, so each test states only the part it varies. The element version decides
 * which attributes count: 1.0 elements carry the home folder and an expiry in seconds or as a
 * time, while newer ones have their own mount point and expiry attributes. The last tests go
 * through a real file in a temporary folder and cover its permissions, its replacement and the
 * checks on the document around the accounts.
 */
#include "core/common/user/user_account_xml.h"

#include "pal/xml/xml.h"
#include "support/failure_text.h"
#include "support/temp_dir.h"

#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/optional/optional_io.hpp>

#include <sys/stat.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace Veltrane::Core::Common::User;
using Veltrane::Core::Common::Rpc::MajorMinorVersion;
using Veltrane::Core::Types::Network::BandwidthBitsPerSecond;
using Veltrane::Core::Types::Network::UploadDownloadLimits;

constexpr auto Storage = UserAccountSerializationOption::Storage;
constexpr auto Message = UserAccountSerializationOption::Message;

// The offset is 60 minutes, so this is 02:04:05 UTC, or 1483322645 in Unix seconds, the number
// expected in the written text.
const Pal::Time::DateTimeOffset Expiry(2017, 1, 2, 3, 4, 5, 60);

// Has an expiry with an offset, the read-only flag, only one of the two limits and a mount point
// with a space, so that one account reaches most branches of the writer.
UserAccountData Bob()
{
    return UserAccountData("bob", Expiry, false, true, false,
                           UploadDownloadLimits(BandwidthBitsPerSecond(50'000'000), boost::none), "media files",
                           "$S$ABC");
}

std::string Written(const std::vector<UserAccountData>& accounts, UserAccountSerializationOption option,
                    const MajorMinorVersion& version = MajorMinorVersion(1, 1))
{
    tinyxml2::XMLDocument document;
    {
        // The inner block ends the lifetime of this element before the document is turned into
        // text, and the document, declared outside, outlives it.
        Pal::Xml::XmlNewElement message(&document, "message");
        WriteUserAccountDataXml(accounts, message.Element(), version, option);
    }
    return Pal::Xml::DocumentToString(document);
}

// The accounts of `<message>` followed by the elements given.
std::vector<UserAccountData> Read(const std::string& elements, UserAccountSerializationOption option)
{
    tinyxml2::XMLDocument document;
    const std::string text = "<message><userAccountDatas>" + elements + "</userAccountDatas></message>";
    // A parse failure is reported with the text that caused it but doesn't stop the helper,
    // because a fatal assertion can't be used in a function that returns a value.
    EXPECT_EQ(document.Parse(text.c_str()), tinyxml2::XML_SUCCESS) << text;
    return ReadUserAccountDataXml(document.RootElement(), option);
}

// Adds the limits element that the reader insists on, so callers give attributes only.
UserAccountData ReadOne(const std::string& attributes, UserAccountSerializationOption option = Message)
{
    const auto accounts =
        Read("<userAccountData " + attributes + "><upLoadDownloadLimits/></userAccountData>", option);
    EXPECT_EQ(accounts.size(), 1u);
    // A wrong count has already been reported above; the default account avoids indexing an empty
    // list.
    return accounts.empty() ? UserAccountData() : accounts[0];
}

TEST(UserAccountXml, WritesTheAttributesInOrder)
{
    // The expiry is written three times: accountExpiry and expiryTime hold the same text, and
    // expiry holds the seconds. The missing download limit becomes 0. The mount point is
    // percent-encoded, and the home directory is the same name behind a slash, so "media files"
    // gives %2Fmedia%20files.
    EXPECT_EQ(Written({Bob()}, Message),
              "<message>\n"
              "    <userAccountDatas>\n"
              "        <userAccountData version=\"1.1\" userName=\"bob\" isAdministrator=\"0\" isReadOnly=\"1\" "
              "isDisabled=\"0\" accountExpiry=\"2017-01-02T03:04:05+01:00\" expiry=\"1483322645\" "
              "expiryTime=\"2017-01-02T03:04:05+01:00\" passwordHash=\"$S$ABC\" isLockedToHome=\"1\" "
              "lockedToHomeMountPoint=\"media%20files\" homeDirectory=\"%2Fmedia%20files\">\n"
              "            <upLoadDownloadLimits uploadMaximum=\"50000000\" downloadMaximum=\"0\"/>\n"
              "        </userAccountData>\n"
              "    </userAccountDatas>\n"
              "</message>\n");
    // The stored form names the home folder differently; a 1.0 element has
    // no mount point attribute of its own.
    const std::string stored = Written({Bob()}, Storage);
    EXPECT_NE(stored.find(" homeDirectoryRaw=\"%2Fmedia%20files\">"), std::string::npos) << stored;
    const std::string old = Written({Bob()}, Message, MajorMinorVersion(1, 0));
    EXPECT_NE(old.find("version=\"1.0\""), std::string::npos) << old;
    EXPECT_EQ(old.find("lockedToHomeMountPoint"), std::string::npos) << old;
}

TEST(UserAccountXml, AnAccountWithoutExpiryIsWrittenAsExpiringInTenYears)
{
    const auto before = Pal::Time::DateTimeOffset::UtcNow();
    // The administrator is given an expiry and a mount point, but the account drops both. The
    // writer therefore sees neither, and the empty hash is left out as an attribute too.
    const UserAccountData root("root", Expiry, true, false, false, UploadDownloadLimits(), "Media", "");
    const std::string text = Written({root}, Message);
    const auto after = Pal::Time::DateTimeOffset::UtcNow();

    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse(text.c_str()), tinyxml2::XML_SUCCESS);
    const auto* element = Pal::Xml::FindDescendantElement(&document, "userAccountData");
    ASSERT_NE(element, nullptr);
    // Having no expiry shows only as a missing accountExpiry; the two older attributes are still
    // filled in, with a date 3650 days ahead.
    EXPECT_FALSE(Pal::Xml::GetOptionalStringAttribute("accountExpiry", element));
    EXPECT_FALSE(Pal::Xml::GetOptionalStringAttribute("passwordHash", element));
    EXPECT_FALSE(Pal::Xml::GetOptionalStringAttribute("lockedToHomeMountPoint", element));
    EXPECT_STREQ(Pal::Xml::GetStringAttribute("isLockedToHome", element), "0");
    EXPECT_STREQ(Pal::Xml::GetStringAttribute("homeDirectory", element), "%2F");
    const auto expiryTime = Pal::Time::DateTimeOffset::Parse(Pal::Xml::GetStringAttribute("expiryTime", element));
    EXPECT_EQ(expiryTime.GetOffsetMinutes(), 0);
    EXPECT_LE(before.AddDays(3650), expiryTime);
    EXPECT_LE(expiryTime, after.AddDays(3650));
    // Both older attributes must come from one clock reading, or they could differ by a second.
    EXPECT_EQ(Pal::Xml::GetInt64Attribute("expiry", element), expiryTime.ToUnixTime());
}

TEST(UserAccountXml, RoundTripInBothForms)
{
    // Between them the accounts cover each limit without the other, no limits, a missing hash and
    // a missing expiry. The last mount point mixes a slash, a space, a percent sign, a plus and
    // XML special characters, so it survives only if percent-encoding and XML escaping are both
    // undone.
    const std::vector<UserAccountData> accounts = {
        Bob(),
        UserAccountData("root", boost::none, true, false, false, UploadDownloadLimits(), "", "$M$00FF"),
        UserAccountData("pam user", boost::none, false, false, true,
                        UploadDownloadLimits(boost::none, BandwidthBitsPerSecond(2'000'000)), "a/b c%+&\"<", ""),
    };
    for (const auto option : {Message, Storage}) {
        const std::string text = Written(accounts, option);
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.Parse(text.c_str()), tinyxml2::XML_SUCCESS);
        // The two accounts without an expiry are written with a date ten years ahead, yet must
        // come back without one. That works because a 1.1 element is read by its accountExpiry
        // alone.
        EXPECT_EQ(ReadUserAccountDataXml(document.RootElement(), option), accounts) << text;
    }
    // An empty list still writes the container element, and reading an empty container gives an
    // empty list.
    EXPECT_EQ(Written({}, Message), "<message>\n    <userAccountDatas/>\n</message>\n");
    EXPECT_TRUE(Read("", Message).empty());
}

TEST(UserAccountXml, ReadsVersionOneZeroElements)
{
    struct Case {
        const char* name;
        std::string attributes;
        UserAccountSerializationOption option;
        std::string mountPoint;
        boost::optional<Pal::Time::DateTimeOffset> expiry;
    };
    const auto epoch = Pal::Time::DateTimeOffset::FromUnixTime(0);
    // In a 1.0 element the home folder is decoded and its leading slash removed, so %2Fmedia gives
    // media. A home without that slash, or the bare root, means no mount point. The stored form
    // takes homeDirectoryRaw even when homeDirectory is present. An expiry of 0 is a real date,
    // the epoch, not a missing one, and expiryTime overrides it. Elements marked 1.1 or 1.3 use
    // lockedToHomeMountPoint and accountExpiry instead, and ignore the older pair.
    const std::vector<Case> cases = {
        {"message form", "version=\"1.0\" userName=\"u\" homeDirectory=\"%2Fmedia\"", Message, "media", boost::none},
        {"no version is 1.0", "userName=\"u\" homeDirectory=\"%2Fmedia\"", Message, "media", boost::none},
        {"without leading slash", "userName=\"u\" homeDirectory=\"media\"", Message, "", boost::none},
        {"root home", "userName=\"u\" homeDirectory=\"%2F\"", Message, "", boost::none},
        {"stored form", "userName=\"u\" homeDirectory=\"%2Fa\" homeDirectoryRaw=\"%2Fb\"", Storage, "b",
         boost::none},
        {"expiry seconds", "userName=\"u\" homeDirectory=\"%2F\" expiry=\"0\"", Message, "", epoch},
        {"expiryTime wins",
         "userName=\"u\" homeDirectory=\"%2F\" expiry=\"0\" expiryTime=\"2017-01-02T03:04:05+01:00\"", Message, "",
         Expiry},
        {"new attributes ignored",
         "version=\"1.0\" userName=\"u\" homeDirectory=\"%2Fold\" lockedToHomeMountPoint=\"new\" "
         "accountExpiry=\"2017-01-02T03:04:05+01:00\"",
         Message, "old", boost::none},
        {"an empty version is 5.2", "version=\"\" userName=\"u\" homeDirectory=\"%2Fx\"", Message, "x", boost::none},
        {"new form ignores old attributes",
         "version=\"1.1\" userName=\"u\" homeDirectory=\"%2Fold\" expiry=\"0\" lockedToHomeMountPoint=\"new%20one\"",
         Message, "new one", boost::none},
        {"new form expiry", "version=\"1.3\" userName=\"u\" accountExpiry=\"2017-01-02T03:04:05+01:00\"", Storage, "",
         Expiry},
    };
    for (const auto& c : cases) {
        const auto account = ReadOne(c.attributes, c.option);
        EXPECT_EQ(account.GetLockedToHomeMountPoint(), c.mountPoint) << c.name;
        EXPECT_TRUE(account.GetAccountExpiry() == c.expiry) << c.name;
        if (c.expiry && account.GetAccountExpiry()) {
            // Equal expiries only mean the same instant, so the text is compared as well to prove
            // that the +01:00 offset was kept.
            EXPECT_EQ(account.GetAccountExpiry()->ToString(), c.expiry->ToString()) << c.name;
        }
    }
}

TEST(UserAccountXml, FlagsAndAdministrators)
{
    struct Case {
        std::string text;
        bool value;
    };
    // A nonzero number or the exact lower-case word true sets a flag. Other text, such as TRUE or
    // yes, counts as false and isn't refused.
    for (const auto& c : std::vector<Case>{{"1", true}, {"7", true}, {"true", true}, {"0", false}, {"false", false},
                                           {"TRUE", false}, {"yes", false}}) {
        const auto account = ReadOne("version=\"1.1\" userName=\"u\" isReadOnly=\"" + c.text + "\" isDisabled=\"" +
                                     c.text + "\"");
        EXPECT_EQ(account.IsReadOnly(), c.value) << c.text;
        EXPECT_EQ(account.IsDisabled(), c.value) << c.text;
    }
    // The rule that an administrator has no expiry and no mount point also holds for accounts read
    // from XML, in the newer form here and in the 1.0 form below.
    const auto administrator = ReadOne("version=\"1.1\" userName=\"root\" isAdministrator=\"1\" "
                                       "accountExpiry=\"2017-01-02T03:04:05+01:00\" lockedToHomeMountPoint=\"Media\"");
    EXPECT_TRUE(administrator.IsAdministrator());
    EXPECT_FALSE(administrator.GetAccountExpiry());
    EXPECT_EQ(administrator.GetLockedToHomeMountPoint(), "");
    EXPECT_FALSE(ReadOne("userName=\"root\" isAdministrator=\"1\" expiry=\"0\" homeDirectory=\"%2F\"")
                     .GetAccountExpiry());
}

TEST(UserAccountXml, RefusesElementsItCannotRead)
{
    // Calls Read directly, because ReadOne would add the very element whose absence is tested.
    EXPECT_EQ(TestSupport::FailureOf([] { Read("<userAccountData version=\"1.1\" userName=\"u\"/>", Message); }),
              "UploadDownloadLimits missing from response");
    EXPECT_EQ(TestSupport::FailureOf([] { ReadOne("version=\"1.1\""); }), "String attribute missing: userName");
    EXPECT_EQ(TestSupport::FailureOf([] { ReadOne("version=\"1.0\" userName=\"u\""); }),
              "String attribute missing: homeDirectory");
    // The home directory is present but under the message name, and the stored form doesn't fall
    // back to it.
    EXPECT_EQ(TestSupport::FailureOf([] { ReadOne("userName=\"u\" homeDirectory=\"%2F\"", Storage); }),
              "String attribute missing: homeDirectoryRaw");
    EXPECT_EQ(TestSupport::FailureOf([] {
                  ReadOne("userName=\"u\" homeDirectory=\"%2F\"", static_cast<UserAccountSerializationOption>(2));
              }),
              "Unsupported user account serialization option");
    // Text that isn't a number comes out as the standard library's exception, unlike the Pal one
    // thrown for a missing attribute below.
    EXPECT_THROW(ReadOne("userName=\"u\" homeDirectory=\"%2F\" expiry=\"soon\""), std::invalid_argument);
    // A bad element discards the whole list.
    EXPECT_THROW(Read("<userAccountData version=\"1.1\" userName=\"a\"><upLoadDownloadLimits/></userAccountData>"
                      "<userAccountData version=\"1.1\"><upLoadDownloadLimits/></userAccountData>",
                      Message),
                 Pal::RuntimeException);

    EXPECT_EQ(TestSupport::FailureOf([] { Written({Bob()}, static_cast<UserAccountSerializationOption>(-1)); }),
              "Unsupported user account serialization option");
    // The option is looked at only when an account is written, so an unsupported value passes
    // unnoticed with an empty list.
    EXPECT_EQ(Written({}, static_cast<UserAccountSerializationOption>(-1)),
              "<message>\n    <userAccountDatas/>\n</message>\n");
}

TEST(UserAccountXml, TheFileIsPrivateAndReplacedAtomically)
{
    TestSupport::TempDir directory;
    const std::string path = directory / "users.xml";
    // The test starts from an existing file with other contents and wider permissions, so both
    // must be replaced rather than inherited.
    TestSupport::WriteFile(path, "old contents");
    ::chmod(path.c_str(), 0644);

    // Alice's expiry is taken from the clock, so the comparison further down also covers a date
    // that wasn't picked by hand.
    const std::vector<UserAccountData> accounts = {Bob(), UserAccountData::CreateChecked("Alice", "pw", false, "")};
    WriteUserAccountDatasXml(accounts, path);

    struct stat status = {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mask removes the file type bits and keeps the permission and special bits, so the file
    // must be readable and writable by its owner and nothing more.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    const std::string text = TestSupport::ReadFile(path);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(text.rfind("<data version=\"1.1\">\n    <userAccountDatas>\n        <userAccountData version=\"1.1\"", 0),
              0u)
        << text;
    // This attribute belongs to the stored form, so it shows which form the file writer picks.
    EXPECT_NE(text.find("homeDirectoryRaw="), std::string::npos);
    EXPECT_EQ(ReadUserAccountDatasXml(path), accounts);

    // Nothing but the file is left in the folder.
    std::vector<std::string> names;
    // A temporary file left over from the replacement would appear here as a second name.
    for (const auto& entry : boost::filesystem::directory_iterator(directory.Path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"users.xml"});
}

TEST(UserAccountXml, ReadingTheFileChecksTheDocument)
{
    TestSupport::TempDir directory;
    const std::string path = directory / "users.xml";
    const std::string badVersion = "Invalid XML configuration version, only supporting version 1.";
    const std::string account =
        "<userAccountDatas><userAccountData userName=\"u\" homeDirectoryRaw=\"%2Fm\"><upLoadDownloadLimits/>"
        "</userAccountData></userAccountDatas>";
    struct Case {
        std::string document;
        std::string failure; // empty: one account read
    };
    // Only the major version counts: 1.9 is accepted, 2.0 and 0.9 are refused, and a missing
    // version is let through. The root element must be named data. A data element without any
    // accounts is read without failure.
    const std::vector<Case> cases = {
        {"<data version=\"1.1\">" + account + "</data>", ""},
        {"<data>" + account + "</data>", ""},
        {"<data version=\"1.9\">" + account + "</data>", ""},
        {"<data version=\"2.0\">" + account + "</data>", badVersion},
        {"<data version=\"0.9\">" + account + "</data>", badVersion},
        {"<other>" + account + "</other>", "Data XML node not found"},
        {"<data version=\"1.1\"/>", ""},
    };
    for (const auto& c : cases) {
        TestSupport::WriteFile(path, c.document);
        std::vector<UserAccountData> accounts;
        const std::string failure = TestSupport::FailureOf([&] { accounts = ReadUserAccountDatasXml(path); });
        EXPECT_EQ(failure, c.failure.empty() ? "<no failure>" : c.failure) << c.document;
        // The document without accounts also expects no failure, so the check for exactly one
        // account applies only where the text names a user.
        if (c.failure.empty() && c.document.find("userName") != std::string::npos) {
            ASSERT_EQ(accounts.size(), 1u) << c.document;
            // Getting m from %2Fm shows that files are read in the stored form, since
            // homeDirectoryRaw is the only home attribute given.
            EXPECT_EQ(accounts[0].GetLockedToHomeMountPoint(), "m");
        }
    }
    // The temporary folder exists but this name was never written, so the failure is about the
    // file alone.
    EXPECT_EQ(TestSupport::FailureOf([&] { ReadUserAccountDatasXml(directory / "missing.xml"); }), "File not found.");
}

} // namespace
