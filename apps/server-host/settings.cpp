/*
 * Turns the server's settings into commented "name = value" text and back. The parser takes one
 * line at a time, wraps the value with its name and line number, and lets the conversion for that
 * setting check it; the first fault throws and no settings are returned. The names are spelled out
 * separately in the writer and the parser, so a new or renamed setting has to be changed in both.
 * Reading and writing the file are thin layers over these two.
 */
#include "apps/server-host/settings.h"

#include "pal/diagnostics/exception.h"
#include "pal/io/atomic_file.h"
#include "pal/io/buffered_file.h"
#include "pal/io/path.h"
#include "pal/text/string_utils.h"

#include <map>
#include <sstream>

namespace Veltrane::Applications::ServerHost {

namespace {

using Core::Types::IO::ChannelType;
using Core::Types::Network::BandwidthBitsPerSecond;

// A value of one setting, at its line of the text.
class SettingValue {
public:
    // The origin is kept as a reference, so the string passed in must outlive this object; the
    // name and value are owned.
    SettingValue(std::string name, std::string value, const std::string& origin, int line)
        : name_(std::move(name)), value_(std::move(value)), origin_(origin), line_(line)
    {
    }

    const std::string& Text() const { return value_; }

    // Being noreturn, it lets the conversions below carry on after a failed test without a return
    // of their own.
    [[noreturn]] void Refuse(const std::string& expected) const
    {
        Pal::ThrowRuntimeException("Invalid value '" + value_ + "' for " + name_ + " in " + origin_ + " line " +
                                   std::to_string(line_) + ": expected " + expected);
    }

    // Decimal digits only, at most the limit.
    std::int64_t Number(std::int64_t limit, const std::string& expected) const
    {
        // The length limit keeps the sum below from overflowing: the largest 18-digit number,
        // 999999999999999999, fits in 64 signed bits. Leading zeros count towards the length.
        if (value_.empty() || value_.size() > 18)
            Refuse(expected);
        std::int64_t number = 0;
        for (const char digit : value_) {
            // A sign, a blank or a point is refused here, so "-1" fails at its first character and
            // the result cannot be negative.
            if (digit < '0' || digit > '9')
                Refuse(expected);
            // "305" builds up as 3, 30, 305.
            number = number * 10 + (digit - '0');
        }
        if (number > limit)
            Refuse(expected);
        return number;
    }

    // Zero passes, since it selects the default port; the limit also makes the narrowing cast
    // lossless.
    std::int32_t Port() const { return static_cast<std::int32_t>(Number(65535, "a port from 0 to 65535")); }

    // A number of 1 or more.
    std::size_t Count() const
    {
        // The limit equals the largest number of 18 digits, so here only the length can make a
        // value too large; zero is refused separately below.
        const std::int64_t count = Number(999999999999999999, "a whole number of 1 or more");
        if (count < 1)
            Refuse("a whole number of 1 or more");
        return static_cast<std::size_t>(count);
    }

    boost::optional<BandwidthBitsPerSecond> Bandwidth() const
    {
        const std::int64_t bits = Number(999999999999999999, "bits per second, 0 for none");
        // Zero becomes "no value", and BandwidthText writes "no value" as 0, so a missing maximum
        // survives writing and reading.
        if (bits == 0)
            return boost::none;
        return BandwidthBitsPerSecond(bits);
    }

    bool Switch() const
    {
        // The comparison is exact, so "On" or "true" is refused.
        if (value_ == "on")
            return true;
        if (value_ != "off")
            Refuse("on or off");
        return false;
    }

    boost::optional<std::uint32_t> Mask() const
    {
        // Empty and "0" differ: empty gives no mask at all, while "0" gives a mask of zero.
        if (value_.empty())
            return boost::none;
        std::uint32_t mask = 0;
        for (const char digit : value_) {
            // The length is tested on each pass, before the digit is added, so the mask never
            // takes in more than four digits. "027" becomes 0, 2, then 2 * 8 + 7 = 23.
            if (digit < '0' || digit > '7' || value_.size() > 4)
                Refuse("an octal mask up to 0777, or nothing");
            mask = mask * 8 + static_cast<std::uint32_t>(digit - '0');
        }
        // Four digits can still be too large: "1000" is 512, one above octal 0777, which is 511.
        if (mask > 0777)
            Refuse("an octal mask up to 0777, or nothing");
        return mask;
    }

    boost::optional<ChannelType> Channel() const
    {
        if (value_ == "tcp")
            return ChannelType::Tcp;
        if (value_ == "udp")
            return ChannelType::Udp;
        if (value_ != "none")
            Refuse("tcp, udp or none");
        return boost::none;
    }

    std::string Address() const
    {
        if (!IsDottedIPv4Address(value_))
            Refuse("a dotted IPv4 address");
        return value_;
    }

    std::string Folder() const
    {
        // Only the form of the path is checked here, not whether the folder exists.
        if (!Pal::IO::Path::IsAbsolutePath(value_))
            Refuse("an absolute folder");
        return value_;
    }

private:
    std::string name_;
    std::string value_;
    const std::string& origin_;
    int line_;
};

std::string BandwidthText(const boost::optional<BandwidthBitsPerSecond>& bandwidth)
{
    return bandwidth ? std::to_string(bandwidth->GetBitsPerSecond()) : "0";
}

std::string MaskText(const boost::optional<std::uint32_t>& mask)
{
    if (!mask)
        return std::string();
    std::ostringstream text;
    // The leading 0 is written as text before the octal digits: 23 gives "027" and 511 gives
    // "0777", which is just the four characters Mask accepts. A mask of zero gives "00", which
    // reads back as zero.
    text << '0' << std::oct << *mask;
    return text.str();
}

std::string ChannelText(const boost::optional<ChannelType>& channel)
{
    if (!channel)
        return "none";
    // Any set channel other than Udp is written as tcp.
    return *channel == ChannelType::Udp ? "udp" : "tcp";
}

} // namespace

std::string FormatServerSettings(const ServerSettings& settings)
{
    std::ostringstream text;
    text << "# veltrane-server settings: one \"name = value\" a line.\n"
         << "# Ports; 0 is the default (control 30303, TCP data 30304).\n"
         << "control_port = " << settings.controlPort << "\n"
         << "data_port = " << settings.dataPort << "\n"
         << "# One line per IPv4 address to listen on; none listens on every interface.\n";
    // The order of the addresses is kept, since the parser appends them line by line.
    for (const std::string& address : settings.listenAddresses)
        text << "listen = " << address << "\n";
    text << "# Server-wide maxima in bits per second; 0 is none.\n"
         << "upload_maximum = " << BandwidthText(settings.uploadMaximum) << "\n"
         << "download_maximum = " << BandwidthText(settings.downloadMaximum) << "\n"
         << "# on or off\n"
         << "transfer_report = " << (settings.transferReport ? "on" : "off") << "\n"
         << "# Octal, such as 027; empty leaves the mask the server was started with.\n"
         << "file_creation_mask = " << MaskText(settings.fileCreationMask) << "\n"
         << "# tcp, udp or none: the data channel clients use unless they choose one.\n"
         << "preferred_channel_type = " << ChannelText(settings.preferredChannelType) << "\n"
         << "# The folder every share must lie in.\n"
         << "storage = " << settings.storage << "\n"
         << "# Bytes that the request documents of all sessions together may hold while they are\n"
         << "# read and handled, one user's documents at most half of it (a document within 1 MiB\n"
         << "# is never refused); a document that would pass it ends its connection.\n"
         << "document_budget = " << settings.documentBudget << "\n"
         << "# The most sessions one user may hold at once.\n"
         << "sessions_per_user = " << settings.sessionsPerUser << "\n";
    return text.str();
}

ServerSettings ParseServerSettings(const std::string& text, const std::string& origin)
{
    // A setting that the text leaves out keeps the default from the struct.
    ServerSettings settings;
    // Maps each name to the line where it first appeared, for the message about a repeated name.
    std::map<std::string, int> seen;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        Pal::StringUtils::Trim(line);
        // A "#" counts as a comment only at the start of the trimmed line; after a value it is
        // part of that value, so "sessions_per_user = 4 # few" is refused.
        if (line.empty() || line[0] == '#')
            continue;
        // Only the first "=" separates, so a folder may contain one: "storage = /srv/a=b" gives
        // "/srv/a=b".
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            Pal::ThrowRuntimeException("Line " + std::to_string(number) + " of " + origin +
                                       " is not \"name = value\"");
        const std::string name = Pal::StringUtils::Trim(line.substr(0, equals));
        const SettingValue value(name, Pal::StringUtils::Trim(line.substr(equals + 1)), origin, number);
        // Only "listen" may repeat. The test runs before the value is converted, so a second line
        // is reported as a repeat even if its value is also invalid.
        if (name != "listen" && seen.count(name) != 0)
            Pal::ThrowRuntimeException("Setting " + name + " is given twice in " + origin + ", lines " +
                                       std::to_string(seen[name]) + " and " + std::to_string(number));
        seen.emplace(name, number);
        if (name == "control_port")
            settings.controlPort = value.Port();
        else if (name == "data_port")
            settings.dataPort = value.Port();
        else if (name == "listen")
            settings.listenAddresses.push_back(value.Address());
        else if (name == "upload_maximum")
            settings.uploadMaximum = value.Bandwidth();
        else if (name == "download_maximum")
            settings.downloadMaximum = value.Bandwidth();
        else if (name == "transfer_report")
            settings.transferReport = value.Switch();
        else if (name == "file_creation_mask")
            settings.fileCreationMask = value.Mask();
        else if (name == "preferred_channel_type")
            settings.preferredChannelType = value.Channel();
        else if (name == "storage")
            settings.storage = value.Folder();
        else if (name == "document_budget")
            settings.documentBudget = value.Count();
        else if (name == "sessions_per_user")
            settings.sessionsPerUser = value.Count();
        else
            Pal::ThrowRuntimeException("Unknown setting '" + name + "' in " + origin + " line " +
                                       std::to_string(number));
    }
    // An absent storage line ends up here, as the field starts out empty; a line that is present
    // has already passed Folder.
    if (settings.storage.empty())
        Pal::ThrowRuntimeException("The storage folder is not set in " + origin);
    return settings;
}

ServerSettings ReadServerSettings(const std::string& path)
{
    // The path serves as the origin too, so parse failures name the file.
    return ParseServerSettings(Pal::IO::File::ReadAllText(path), path);
}

void WriteServerSettings(const ServerSettings& settings, const std::string& path)
{
    // The settings are written as they stand; ranges are checked only when the text is parsed
    // again.
    Pal::IO::WriteFileAtomically(path, FormatServerSettings(settings), 0644);
}

bool IsDottedIPv4Address(const std::string& text)
{
    const std::vector<std::string> parts = Pal::StringUtils::Split(text, ".");
    // The last dot is tested on the text itself, so "1.2.3.4." is refused whether or not Split
    // reports an empty piece after it.
    if (parts.size() != 4 || Pal::StringUtils::EndsWith(text, '.'))
        return false;
    for (const std::string& part : parts) {
        // The length and digit tests must come before std::stoi, which throws on text without a
        // number or one too large for an int. With at most three digits only the range is left:
        // "256" fails, while "010" passes as decimal 10.
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(part) > 255)
            return false;
    }
    // Split trims its pieces: blanks inside the text are not allowed either.
    return text.find_first_of(Pal::StringUtils::WhitespaceCharacters()) == std::string::npos;
}

} // namespace Veltrane::Applications::ServerHost
