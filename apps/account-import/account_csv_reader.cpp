#include "apps/account-import/account_csv_reader.h"

#include "core/common/user/account_name.h"
#include "pal/cryptography/password_digest.h"
#include "pal/diagnostics/exception.h"
#include "pal/io/buffered_file.h"
#include "pal/io/file_system.h"
#include "pal/text/string_utils.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <stdexcept>

namespace Veltrane::Applications::Rosterfeed {

namespace {

using Core::Types::Network::BandwidthBitsPerSecond;

constexpr std::size_t RequiredFieldCount = 10;
// Spreadsheet programs and Windows editors begin a UTF-8 file with it; it
// is no part of the first line's user name.
constexpr const char* ByteOrderMark = "\xEF\xBB\xBF";

[[noreturn]] void ThrowLineError(std::uint32_t lineNumber, const std::string& text)
{
    auto message = Pal::MessageStream();
    message << "Line " << lineNumber << text;
    Pal::ThrowRuntimeException(message);
}

// A leading decimal integer as the standard conversion reads it (a sign,
// then digits; text after them ignored); none without digits or beyond
// the 64-bit range.
boost::optional<std::int64_t> ReadLeadingInteger(const std::string& piece)
{
    try {
        return static_cast<std::int64_t>(std::stoll(piece));
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    return boost::none;
}

// A whole decimal integer: an optional sign, then digits and nothing else
// (the piece is trimmed already); none for anything else or beyond the
// 64-bit range. Read leniently, "1e10" or "10k" would be another number
// than the one written.
boost::optional<std::int64_t> ReadWholeInteger(const std::string& piece)
{
    const std::size_t digits = !piece.empty() && (piece[0] == '+' || piece[0] == '-') ? 1 : 0;
    if (piece.size() == digits || piece.find_first_not_of("0123456789", digits) != std::string::npos)
        return boost::none;
    return ReadLeadingInteger(piece);
}

// The last instant the date type holds, 9999-12-31.
std::int64_t LatestExpiry()
{
    static const std::int64_t latest = Pal::Time::DateTimeOffset::MaxValue().ToUnixTime();
    return latest;
}

} // namespace

std::vector<ExternalUserRecord> ReadExternalUserFile(const std::string& path)
{
    ThrowIfFileMissing(path);
    // Read so that a file that cannot be opened fails: taken as empty, it
    // would replace the server's accounts by none.
    return ParseUserText(Pal::IO::File::ReadAllText(path));
}

std::vector<ExternalUserRecord> ParseUserText(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = Pal::StringUtils::StartsWith(text, ByteOrderMark) ? std::strlen(ByteOrderMark) : 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return ParseUserLines(lines);
}

void ThrowIfFileMissing(const std::string& path)
{
    if (Pal::IO::FileSystem::IsFile(path))
        return;
    auto message = Pal::MessageStream();
    message << "Cannot open file: '" << std::quoted(path, '"', '&') << "'";
    Pal::ThrowRuntimeException(message);
}

std::vector<ExternalUserRecord> ParseUserLines(const std::vector<std::string>& lines)
{
    std::vector<ExternalUserRecord> records;
    std::uint32_t lineNumber = 0;
    for (const auto& line : lines)
        ParseUserLine(line, ++lineNumber, records);
    return records;
}

void ParseUserLine(const std::string& line, std::uint32_t lineNumber, std::vector<ExternalUserRecord>& records)
{
    const std::string trimmed = Pal::StringUtils::Trim(line);
    if (trimmed.empty() || trimmed[0] == '#')
        return;
    const std::vector<std::string> pieces = Pal::StringUtils::Split(line, ",");
    if (pieces.size() < RequiredFieldCount) {
        auto text = Pal::MessageStream();
        text << " is incorectly formatted: it has " << pieces.size() << " fields, at least " << RequiredFieldCount
             << " are needed\nPlease check it contains 'User, ExpiryInSecondsSince1970, IsAdministrator, "
                "IsLockedToHome, IsReadOnly, IsDisabled, UploadLimit, DownloadLimit, HomeDirectory, "
                "PlaintextPassword'";
        ThrowLineError(lineNumber, text.str());
    }

    ExternalUserRecord record;
    record.lineNumber = lineNumber;
    record.userName = pieces[0];
    if (record.userName.empty())
        ThrowLineError(lineNumber, " contains an empty username.");
    // Stored, it would be refused at every login.
    const std::string nameFault = Core::Common::User::FindAccountNameFault(record.userName);
    if (!nameFault.empty())
        ThrowLineError(lineNumber, " contains an invalid username: " + nameFault + ".");
    if (pieces[1].empty())
        ThrowLineError(lineNumber, " contains an empty expiry value.");
    const auto expiry = ReadWholeInteger(pieces[1]);
    // Beyond the last date there is no instant to expire at.
    if (!expiry || *expiry > LatestExpiry())
        ThrowLineError(lineNumber, " contains invalid expiry value.");
    if (*expiry < 0)
        ThrowLineError(lineNumber, " contains a negative expiry value.");
    record.expiry = Pal::Time::DateTimeOffset::FromUnixTime(*expiry);

    record.isAdministrator = ParseBooleanField(pieces[2], lineNumber, "IsAdministrator");
    // An administrator is never read-only, whatever the column says.
    if (!record.isAdministrator)
        record.isReadOnly = ParseBooleanField(pieces[4], lineNumber, "IsReadOnly");
    record.isDisabled = ParseBooleanField(pieces[5], lineNumber, "IsDisabled");
    record.limits = Core::Types::Network::UploadDownloadLimits(ParseLimitField("upload", pieces[6], lineNumber),
                                                               ParseLimitField("download", pieces[7], lineNumber));
    record.homeDirectory = pieces[8];

    // A password may hold commas: it is the rest of the line.
    std::string password = pieces[9];
    for (std::size_t i = RequiredFieldCount; i < pieces.size(); ++i)
        password += "," + pieces[i];
    if (password.empty())
        ThrowLineError(lineNumber, " contains an empty password in the last field.");
    record.passwordHash = Pal::Cryptography::PasswordDigest(record.userName, password, 2);
    records.push_back(std::move(record));
}

bool ParseBooleanField(const std::string& piece, std::uint32_t lineNumber, const std::string& columnName)
{
    if (piece.empty() || Pal::StringUtils::EqualsIgnoreCase(piece, "false"))
        return false;
    if (Pal::StringUtils::EqualsIgnoreCase(piece, "true"))
        return true;
    const auto number = ReadLeadingInteger(piece);
    if (!number || (*number != 0 && *number != 1))
        ThrowLineError(lineNumber, " must specify 'true', 'false', '0', or '1' for " + columnName);
    return *number == 1;
}

boost::optional<BandwidthBitsPerSecond> ParseLimitField(const std::string& direction, const std::string& piece,
                                                        std::uint32_t lineNumber)
{
    if (piece.empty())
        return boost::none;
    static const std::string ending = " limit value.  (Use zero or leave the value blank if you want 'no limit')";
    const auto bits = ReadWholeInteger(piece);
    if (!bits)
        ThrowLineError(lineNumber, " contains an invalid " + direction + ending);
    if (*bits < 0)
        ThrowLineError(lineNumber, " contains a negative " + direction + ending);
    if (*bits == 0)
        return boost::none;
    return BandwidthBitsPerSecond(*bits);
}

} // namespace Veltrane::Applications::Rosterfeed
