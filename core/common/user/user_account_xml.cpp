/*
 * Turns user accounts into XML and back, for the stored file and for control-channel messages. The
 * file functions wrap the list functions in a `data` element and use the Storage option, and the
 * list functions hand each account to WriteAccount or ReadAccount. The version is written on each
 * account, so the reader picks the old or new form per element, not per document. Writing puts out
 * the old attributes next to the new ones, so both kinds of reader find what they look for. No
 * state is shared apart from the constant format version.
 */
#include "core/common/user/user_account_xml.h"

#include "pal/diagnostics/exception.h"
#include "pal/text/string_utils.h"
#include "pal/xml/xml.h"

#include <tinyxml2.h>

namespace Veltrane::Core::Common::User {

namespace {

// The elements nest as `data`, then `userAccountDatas`, then one `userAccountData` per account;
// the reader looks up only the outermost and innermost of these names.
const char* const AccountsElement = "userAccountDatas";
const char* const AccountElement = "userAccountData";
const char* const DataElement = "data";

// Written expiry of an account that has none: far enough away for old
// readers, which need one, to treat the account as not expiring.
constexpr std::int32_t NoExpiryDays = 3650;

// An enum class can still hold a cast number such as 2, so the value is tested here. The check is
// reached only through HomeDirectoryAttribute: for every account written, but when reading only
// for elements in the old form.
void CheckOption(UserAccountSerializationOption option)
{
    if (option != UserAccountSerializationOption::Storage && option != UserAccountSerializationOption::Message)
        Pal::ThrowRuntimeException("Unsupported user account serialization option");
}

// Version 1.1 and later 1.x elements name the mount point and the expiry
// directly; older ones carry a home folder and an expiry in two forms.
bool IsNewForm(const Rpc::MajorMinorVersion& version) { return version.Major() == 1 && version.Minor() > 0; }

// Writer and reader both take the name from here, so an old-form home folder is found again only
// when it is read with the option it was written with.
const char* HomeDirectoryAttribute(UserAccountSerializationOption option)
{
    CheckOption(option);
    return option == UserAccountSerializationOption::Storage ? "homeDirectoryRaw" : "homeDirectory";
}

// Writes one account so that readers of either form can use it. The data version decides only the
// version attribute and whether lockedToHomeMountPoint appears; the old expiry and home folder
// attributes are always written.
void WriteAccount(const UserAccountData& account, tinyxml2::XMLElement* parent,
                  const Rpc::MajorMinorVersion& dataVersion, UserAccountSerializationOption option)
{
    Pal::Xml::XmlNewElement scope(parent, AccountElement);
    auto* element = scope.Element();
    Pal::Xml::SetStringAttribute("version", dataVersion.ToString(), element);
    Pal::Xml::SetStringAttribute("userName", account.GetUserName(), element);
    Pal::Xml::SetBoolAttribute("isAdministrator", account.IsAdministrator(), element);
    Pal::Xml::SetBoolAttribute("isReadOnly", account.IsReadOnly(), element);
    Pal::Xml::SetBoolAttribute("isDisabled", account.IsDisabled(), element);
    const auto& expiry = account.GetAccountExpiry();
    // In the new form a missing accountExpiry is what says that the account does not expire, so no
    // placeholder may be written here.
    if (expiry)
        Pal::Xml::SetStringAttribute("accountExpiry", expiry->ToString(), element);
    // The placeholder counts from the moment of writing, so each save moves it forward. It goes
    // only into the two old attributes; read back in the old form, it is an ordinary expiry 3650
    // days after the save.
    const auto writtenExpiry = expiry ? *expiry : Pal::Time::DateTimeOffset::UtcNow().AddDays(NoExpiryDays);
    Pal::Xml::SetInt64Attribute("expiry", writtenExpiry.ToUnixTime(), element);
    Pal::Xml::SetStringAttribute("expiryTime", writtenExpiry.ToString(), element);
    // An empty hash is left out, and ReadAccount turns the missing attribute back into an empty
    // string.
    if (!account.GetPasswordHash().empty())
        Pal::Xml::SetStringAttribute("passwordHash", account.GetPasswordHash(), element);
    Pal::Xml::SetBoolAttribute("isLockedToHome", account.IsLockedToHome(), element);
    const std::string& mountPoint = account.GetLockedToHomeMountPoint();
    if (IsNewForm(dataVersion) && !mountPoint.empty())
        Pal::Xml::SetUrlEncodedAttribute("lockedToHomeMountPoint", mountPoint, element);
    // The old form marks a mount point by a leading slash, which ReadMountPoint takes off again:
    // "docs" is written from "/docs" and comes back as "docs", while an empty mount point gives
    // "/" and comes back empty.
    Pal::Xml::SetUrlEncodedAttribute(HomeDirectoryAttribute(option), "/" + mountPoint, element);
    Types::Network::WriteBandwidthLimitsXml(account.GetUploadDownloadLimits(), element);
}

// A missing flag reads as false, so an element without isAdministrator gives an ordinary account
// and one without isDisabled an enabled one.
bool ReadFlag(const char* name, const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetOptionalBoolAttribute(name, element).value_or(false);
}

boost::optional<Pal::Time::DateTimeOffset> ReadTimeText(const char* name, const tinyxml2::XMLElement* element)
{
    const auto text = Pal::Xml::GetOptionalStringAttribute(name, element);
    if (!text)
        return boost::none;
    return Pal::Time::DateTimeOffset::Parse(*text);
}

// The new form looks at accountExpiry alone and must not fall back on the old attributes: for an
// account without an expiry those hold the writer's placeholder, which would then become a real
// one.
boost::optional<Pal::Time::DateTimeOffset> ReadExpiry(const tinyxml2::XMLElement* element, bool newForm)
{
    if (newForm)
        return ReadTimeText("accountExpiry", element);
    // The text wins over the Unix seconds, which are consulted only when expiryTime is missing.
    // With neither attribute the account has no expiry.
    if (auto expiry = ReadTimeText("expiryTime", element))
        return expiry;
    if (const auto seconds = Pal::Xml::GetOptionalInt64Attribute("expiry", element))
        return Pal::Time::DateTimeOffset::FromUnixTime(*seconds);
    return boost::none;
}

std::string ReadMountPoint(const tinyxml2::XMLElement* element, bool newForm, UserAccountSerializationOption option)
{
    if (newForm)
        return Pal::Xml::GetOptionalUrlDecodedAttribute("lockedToHomeMountPoint", element);
    const std::string home = Pal::Xml::GetUrlDecodedAttribute(HomeDirectoryAttribute(option), element);
    // Only a value with a leading slash names a mount point: "/docs" gives "docs", "/" gives an
    // empty name, and "docs" without the slash gives an empty name too.
    return Pal::StringUtils::StartsWith(home, '/') ? home.substr(1) : std::string();
}

// Reads the version first, because it decides which attributes hold the expiry and the mount
// point; the other values are read alike in both forms.
UserAccountData ReadAccount(const tinyxml2::XMLElement* element, UserAccountSerializationOption option)
{
    const auto versionText = Pal::Xml::GetOptionalStringAttribute("version", element);
    // An element without a version counts as 1.0 and so takes the old form.
    const auto version = versionText ? Rpc::MajorMinorVersion::Parse(*versionText) : Rpc::MajorMinorVersion(1, 0);
    const bool newForm = IsNewForm(version);

    const bool isAdministrator = ReadFlag("isAdministrator", element);
    const bool isReadOnly = ReadFlag("isReadOnly", element);
    const bool isDisabled = ReadFlag("isDisabled", element);
    // An administrator gets no expiry whatever the element says, and its expiry attributes are not
    // even parsed. The administrator flag therefore has to be read before this line.
    auto expiry = isAdministrator ? boost::none : ReadExpiry(element, newForm);
    std::string userName = Pal::Xml::GetStringAttribute("userName", element);
    const auto limits = Types::Network::ReadBandwidthLimitsXml(element);
    std::string mountPoint = ReadMountPoint(element, newForm, option);
    std::string passwordHash = Pal::Xml::GetOptionalStringAttribute("passwordHash", element).value_or(std::string());
    return UserAccountData(std::move(userName), expiry, isAdministrator, isReadOnly, isDisabled, limits,
                           std::move(mountPoint), std::move(passwordHash));
}

} // namespace

const Rpc::MajorMinorVersion& GetUserAccountDataVersion()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference; C++ makes this initialisation safe between threads.
    static const Rpc::MajorMinorVersion version(1, 1);
    return version;
}

void WriteUserAccountDataXml(const std::vector<UserAccountData>& accounts, tinyxml2::XMLElement* parent,
                             const Rpc::MajorMinorVersion& dataVersion, UserAccountSerializationOption option)
{
    // The list element is made even for no accounts, in which case the option is never looked at.
    Pal::Xml::XmlNewElement scope(parent, AccountsElement);
    for (const auto& account : accounts)
        WriteAccount(account, scope.Element(), dataVersion, option);
}

std::vector<UserAccountData> ReadUserAccountDataXml(const tinyxml2::XMLElement* element,
                                                    UserAccountSerializationOption option)
{
    Pal::ThrowIfNull(element, "element");
    std::vector<UserAccountData> accounts;
    // The file reader passes `data`, which lies two levels above the accounts, so this search has
    // to reach deeper than direct children.
    for (const auto* item : Pal::Xml::CollectElements(element, AccountElement))
        accounts.push_back(ReadAccount(item, option));
    return accounts;
}

void WriteUserAccountDatasXml(const std::vector<UserAccountData>& accounts, const std::string& path)
{
    tinyxml2::XMLDocument document;
    {
        // The inner block ends the life of this element helper before the document is saved below.
        Pal::Xml::XmlNewElement data(&document, DataElement);
        Pal::Xml::SetStringAttribute("version", GetUserAccountDataVersion().ToString(), data.Element());
        WriteUserAccountDataXml(accounts, data.Element(), GetUserAccountDataVersion(),
                                UserAccountSerializationOption::Storage);
    }
    Pal::Xml::SaveFileOptions options;
    // The leading zero makes the number octal: read and write for the owner, nothing for group and
    // others. A plain 600 would be 01130 in octal, a different set of bits.
    options.Permissions = 0600;
    options.ReplaceAtomically = true;
    Pal::Xml::SaveFile(document, path, options);
}

std::vector<UserAccountData> ReadUserAccountDatasXml(const std::string& path)
{
    tinyxml2::XMLDocument document;
    Pal::Xml::LoadFile(path, document);
    const tinyxml2::XMLElement* data = document.FirstChildElement(DataElement);
    if (data == nullptr)
        Pal::ThrowRuntimeException("Data XML node not found");
    // A file without a version is accepted, and so is any minor number: "1.7" passes, "2.0" fails.
    // This version only admits the file; the form of each account follows from its own version
    // attribute.
    if (const auto version = Pal::Xml::GetOptionalStringAttribute("version", data)) {
        if (Rpc::MajorMinorVersion::Parse(*version).Major() != 1)
            Pal::ThrowRuntimeException("Invalid XML configuration version, only supporting version 1.");
    }
    return ReadUserAccountDataXml(data, UserAccountSerializationOption::Storage);
}

} // namespace Veltrane::Core::Common::User
