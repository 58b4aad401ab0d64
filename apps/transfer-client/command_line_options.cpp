/*
 * Turns the transfer client's command line into the fields of CommandLineOptions. Parse calls
 * Reset, then hands the options to HandleOption, which stores a value or picks the command; the
 * words left over go to BuildPathArguments. That adds the paths of a source list file, expands
 * frame sequences and takes host and user from the remote paths. ValidateForCommand comes last,
 * since its rules depend on the command, the paths and the copy direction found before. Refusals
 * made here are thrown as DornavellCopyException, while a request for help ends in a
 * DisplayUsageException.
 */
#include "apps/transfer-client/command_line_options.h"

#include "apps/transfer-client/command_code.h"
#include "apps/transfer-client/command_line_files.h"
#include "apps/transfer-client/dornavell_copy_exception.h"
#include "apps/transfer-client/frame_sequence.h"
#include "apps/transfer-client/option_parser.h"
#include "apps/transfer-client/path_argument_checks.h"
#include "apps/transfer-client/path_text.h"
#include "pal/io/file_system.h"
#include "pal/system/guid.h"
#include "pal/text/quantity.h"
#include "pal/text/string_utils.h"

#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>

namespace Veltrane::Applications::DornavellCopy {

namespace {

using Core::Types::IO::ChannelType;
using Core::Types::Network::BandwidthBitsPerSecond;

// Codes of the options that have no short letter.
namespace Option {
// Starts at 256, above every value of an unsigned char, so no code can equal a short option's
// letter in the switch of HandleOption.
enum : int {
    SocketBuffer = 256,
    SimulatedIO,
    Password,
    ConnectionIdentifier,
    PrintIdentifiers,
    PasswordFile,
    NoBanner,
    MakeDirectory,
    Remove,
    Rename,
    Capacity,
    BandwidthLimit,
    Udp,
    Tcp,
    UdpMtu,
    GetServerLog,
    ServerLogOutputFile,
    WatchFolder,
};
} // namespace Option

// Each entry holds the long name, whether a value follows, and the code passed to HandleOption.
// Two spellings of one option, such as "udpMtu" and "udpmtu", share a code, and an option with a
// short form uses its letter. A new entry needs a case in HandleOption, whose default ignores
// unknown codes.
const std::vector<LongOption>& OptionTable()
{
    static const std::vector<LongOption> table = {
        {"help", false, 'h'},
        {"verbose", false, 'v'},
        {"socketBuffer", true, Option::SocketBuffer},
        {"socketbuffer", true, Option::SocketBuffer},
        {"simio", false, Option::SimulatedIO},
        {"password", true, Option::Password},
        {"internal_connectionID", true, Option::ConnectionIdentifier},
        {"internal_printIdentifiers", false, Option::PrintIdentifiers},
        {"passwordfile", true, Option::PasswordFile},
        {"passwordFile", true, Option::PasswordFile},
        {"nobanner", false, Option::NoBanner},
        {"recursive", false, 'r'},
        {"file", true, 'f'},
        {"list", false, 'l'},
        {"mkdir", false, Option::MakeDirectory},
        {"remove", false, Option::Remove},
        {"rename", false, Option::Rename},
        {"capacity", false, Option::Capacity},
        {"bwlimit", true, Option::BandwidthLimit},
        {"udp", false, Option::Udp},
        {"tcp", false, Option::Tcp},
        {"udpMtu", true, Option::UdpMtu},
        {"udpmtu", true, Option::UdpMtu},
        {"getServerLog", true, Option::GetServerLog},
        {"serverLogOutputFile", true, Option::ServerLogOutputFile},
        {"watchFolder", true, Option::WatchFolder},
    };
    return table;
}

// The colon marks "f" as taking a value, which must agree with the "file" entry in the table.
const std::string ShortOptions = "?hvrf:l";

// Above 2047 MiB the byte count leaves the range the data sockets take.
constexpr long long MaximumSocketBufferMegabytes = 2047;

// The leading decimal number of an option's value (text after it is
// ignored). A value without one, and a number outside [minimum, maximum],
// also one too large to read, fails with `refusal`.
long long ReadBoundedNumber(const std::string& value, long long minimum, long long maximum, const char* refusal)
{
    long long number = 0;
    try {
        // Reads up to the first character that does not fit the number, so "1500.9" gives 1500.
        number = std::stoll(value);
    } catch (const std::logic_error&) { // no number, or out of range
        throw DornavellCopyException(refusal);
    }
    if (number < minimum || number > maximum)
        throw DornavellCopyException(refusal);
    return number;
}

// Takes mebibytes and returns bytes: "32" gives 32 * 1048576 = 33554432. Zero is accepted and is
// also the value Reset sets.
std::uint32_t ParseSocketBuffer(const std::string& value)
{
    CheckOptionValue(value, "'--socketBuffer'");
    const long long megabytes = ReadBoundedNumber(value, 0, MaximumSocketBufferMegabytes,
                                                  "Socket buffer size too large. Default is 32, zero means "
                                                  "'unspecified'.");
    // The cast cannot lose anything after the range check, and the largest product, 2047 * 1048576
    // = 2146435072, still fits a signed 32-bit integer.
    return static_cast<std::uint32_t>(megabytes) * 1048576u;
}

// Both ends of the range are allowed: "1024" and "9000" pass, "1023" and "9001" are refused.
std::int32_t ParseUdpMtu(const std::string& value)
{
    CheckOptionValue(value, "'--udpMtu'");
    return static_cast<std::int32_t>(
        ReadBoundedNumber(value, 1024, 9000, "UDP MTU value must be in the range [1024, 9000]"));
}

// Whether the text begins, after white space, with a decimal number as the
// quantity parser reads one.
bool StartsWithNumber(const std::string& text)
{
    // Steps over white space, then one sign, then one decimal point, and asks for a digit: " -.5M"
    // passes, while "M10", "+" and "." do not.
    std::size_t at = text.find_first_not_of(" \t\n\v\f\r");
    if (at == std::string::npos)
        return false;
    if (text[at] == '+' || text[at] == '-')
        ++at;
    if (at < text.size() && text[at] == '.')
        ++at;
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

// Decimal kilobits per second, or a number with a unit letter (10K, 2M).
BandwidthBitsPerSecond ParseBandwidthLimit(const std::string& value)
{
    // This already refuses a value whose first character is '-', so the negative cases below are
    // met by a value with white space before the sign, such as " -5".
    CheckOptionValue(value, "'--bwlimit'");
    static const char* const negative = "Bandwidth limit cannot be negative.";
    const std::string notANumber = "Bandwidth limit is not a number: " + value;
    std::int64_t bits = 0;
    // Only the capital letters choose the unit parser. In "10k" the letter is ignored as trailing
    // text, and the value is read as 10 kilobits per second.
    if (value.find_first_of("GKMT") != std::string::npos) {
        // Checked first so that a word that merely contains one of the letters, such as "MAX", is
        // refused with this option's own message.
        if (!StartsWithNumber(value))
            throw DornavellCopyException(notANumber);
        bits = Pal::Units::ParseBits(value);
    } else {
        long long kilobits = 0;
        try {
            kilobits = std::stoll(value);
        } catch (const std::invalid_argument&) {
            throw DornavellCopyException(notANumber);
        } catch (const std::out_of_range&) {
            // std::stoll throws the same exception for numbers too large and too small; the sign
            // tells which message fits.
            if (Pal::StringUtils::StartsWith(Pal::StringUtils::Trim(value), '-'))
                throw DornavellCopyException(negative);
            throw DornavellCopyException("Bandwidth limit too large: " + value);
        }
        // Compares before multiplying, because signed overflow is undefined. The largest accepted
        // value is 9223372036854775 kilobits.
        if (kilobits > std::numeric_limits<std::int64_t>::max() / 1000)
            throw DornavellCopyException("Bandwidth limit too large: " + value);
        // Any negative number becomes -1, which is enough for the test below and avoids a product
        // that could overflow. "10000" gives 10000000 bits per second.
        bits = kilobits < 0 ? -1 : kilobits * 1000;
    }
    if (bits < 0)
        throw DornavellCopyException(negative);
    // A rate is positive; no limit is the option left out.
    if (bits == 0)
        throw DornavellCopyException("Bandwidth limit cannot be zero.");
    return BandwidthBitsPerSecond(bits);
}

} // namespace

// A leading hyphen is taken as the next option standing where the value should be, as in
// "--bwlimit --tcp". An option checked this way therefore cannot take a value that starts with
// '-'.
void CheckOptionValue(const std::string& value, const std::string& optionName)
{
    if (value.empty() || value[0] == '-')
        throw DornavellCopyException("Missing following argument for " + optionName + ".");
}

// The control timeout is set only here: no option changes it, and Reset leaves it alone.
CommandLineOptions::CommandLineOptions()
    : controlTimeout(60)
{
    Reset();
}

void CommandLineOptions::Reset()
{
    command = CommandCode::Transfer;
    credentials.Reset();
    verbose = false;
    socketBufferSize = 0;
    simulatedIO = false;
    noBanner = false;
    printIdentifiers = false;
    recursive = false;
    sourcesAreRemote = false;
    destinationIsRemote = false;
    sourceListFile.clear();
    // For these three, none means that the option was not given, which differs from any value the
    // parsers accept.
    channelType = boost::none;
    udpMtu = boost::none;
    bandwidthLimit = boost::none;
    pathArguments.clear();
    serverLogOutputFile = "server_log.txt";
}

void CommandLineOptions::Parse(const std::vector<std::string>& arguments)
{
    Parse(arguments, std::cerr);
}

// The order matters: the paths depend on the source list file and the command set by the options,
// and the final checks depend on both.
void CommandLineOptions::Parse(const std::vector<std::string>& arguments, std::ostream& diagnostics)
{
    Reset();
    BuildPathArguments(ParseArguments(arguments, diagnostics));
    ValidateForCommand();
}

std::vector<std::string> CommandLineOptions::ParseArguments(const std::vector<std::string>& arguments,
                                                            std::ostream& diagnostics)
{
    const std::vector<std::string> trailing = ParseOptionList(
        arguments, OptionTable(), ShortOptions, OrderingFromEnvironment(), diagnostics,
        [&](int code, const std::string& value) { HandleOption(code, value, diagnostics); });
    // Looks at the words of the command line only. Lines from a source list file are added later
    // and may begin with a hyphen.
    for (const auto& word : trailing)
        if (Pal::StringUtils::StartsWith(word, '-'))
            throw DornavellCopyException("Trailing file/directory list appears to contain an option argument that "
                                         "starts with a hyphen.  All options must precede the file/directory "
                                         "arguments.");
    return trailing;
}

void CommandLineOptions::HandleOption(int code, const std::string& value, std::ostream& diagnostics)
{
    switch (code) {
    case InvalidOptionCode:
    case 'h':
        throw DisplayUsageException();
    case 'v':
        verbose = true;
        break;
    case Option::SocketBuffer:
        socketBufferSize = ParseSocketBuffer(value);
        break;
    case Option::SimulatedIO:
        simulatedIO = true;
        break;
    case Option::Password:
        if (value.empty())
            throw DornavellCopyException("Must specify a password.");
        credentials.password = value;
        // Password and connection ID replace each other, so when both options are given the later
        // one counts.
        credentials.connectionID = boost::none;
        break;
    case Option::ConnectionIdentifier: {
        Pal::Guid guid;
        if (!Pal::Guid::TryParse(value, &guid))
            throw DornavellCopyException("Cannot recover ConnectionID value.");
        if (guid.IsEmpty())
            throw DornavellCopyException("ConnectionIDs must not be empty.");
        credentials.connectionID = Core::Types::Identifiers::ConnectionID(guid);
        credentials.password.clear();
        break;
    }
    case Option::PrintIdentifiers:
        printIdentifiers = true;
        break;
    case Option::PasswordFile:
        CheckOptionValue(value, "'--passwordFile'");
        // An empty file gives none and leaves a password set by an earlier option in place.
        if (const auto password = ReadPasswordFile(value, diagnostics))
            credentials.password = *password;
        break;
    case Option::NoBanner:
        noBanner = true;
        break;
    case 'r':
        recursive = true;
        break;
    case 'f':
        sourceListFile = value;
        break;
    case 'l':
        command = CommandCode::List;
        break;
    case Option::MakeDirectory:
        command = CommandCode::MakeDirectory;
        break;
    case Option::Remove:
        command = CommandCode::Remove;
        break;
    case Option::Rename:
        command = CommandCode::Rename;
        break;
    case Option::Capacity:
        command = CommandCode::Capacity;
        break;
    case Option::BandwidthLimit:
        bandwidthLimit = ParseBandwidthLimit(value);
        break;
    case Option::Udp:
        channelType = ChannelType::Udp;
        break;
    case Option::Tcp:
        channelType = ChannelType::Tcp;
        break;
    case Option::UdpMtu:
        udpMtu = ParseUdpMtu(value);
        break;
    case Option::GetServerLog: {
        command = CommandCode::GetServerLog;
        const std::vector<std::string> names = Pal::StringUtils::Split(value, "@");
        if (names.size() != 2)
            throw DornavellCopyException("Must specify user@host.");
        credentials.userName = names[0];
        credentials.hostName = names[1];
        break;
    }
    case Option::ServerLogOutputFile:
        serverLogOutputFile = value;
        break;
    case Option::WatchFolder:
        watchFolder = value;
        command = CommandCode::WatchFolder;
        break;
    default:
        break;
    }
}

// Collects the paths in two passes: first the words as given, list file before command line, then
// the same words with frame sequences expanded. The order is kept, so a destination written last
// on the command line stays last.
void CommandLineOptions::BuildPathArguments(const std::vector<std::string>& trailing)
{
    std::vector<RemotePathArgument> given;
    if (!sourceListFile.empty())
        for (const auto& line : ReadSourceListFile(sourceListFile))
            given.emplace_back(line);
    for (const auto& word : trailing)
        if (!word.empty())
            given.emplace_back(word);

    for (const auto& argument : given) {
        std::vector<std::string> frames;
        // An argument that is not a frame sequence is kept unchanged.
        if (!ExpandFrameSequence(argument.GetPath(), &frames)) {
            pathArguments.push_back(argument);
            continue;
        }
        for (const auto& frame : frames) {
            // Copying the whole argument and then replacing its path keeps the user and host for
            // every frame.
            pathArguments.push_back(argument);
            pathArguments.back().SetPath(frame);
        }
    }

    for (const auto& argument : pathArguments) {
        if (!argument.IsRemote())
            continue;
        credentials.hostName = argument.GetHostName();
        if (argument.GetHostName().empty() || argument.GetUserName().empty())
            continue;
        // The first user name found is kept and later ones must equal it. A remote path that names
        // no user is skipped above, so it can be mixed with paths that name one.
        if (credentials.userName.empty())
            credentials.userName = argument.GetUserName();
        else if (credentials.userName != argument.GetUserName())
            throw DornavellCopyException("All user names must be identical for each target path.");
    }

    // Fetching the server log takes its user and host from the option's value and needs no paths,
    // so there are no sources to compare.
    if (command != CommandCode::GetServerLog)
        CheckSourceConsistency(pathArguments, &sourcesAreRemote, &destinationIsRemote);
    ValidateCopyDirection(*this);
}

// Changes nothing and throws at the first rule broken. The host is checked before the rules of the
// single commands, as every command needs a server.
void CommandLineOptions::ValidateForCommand() const
{
    const std::string name = CommandName(static_cast<std::uint32_t>(command));
    if (credentials.hostName.empty())
        throw DornavellCopyException(name + ": Must specify a remote path with a host.");
    // The first three commands' messages begin with the copy direction.
    const std::string direction = sourcesAreRemote ? "Copy from remote" : "download";
    // Always throws, so the code after a failed test is never reached; the cases below index
    // pathArguments relying on that.
    const auto fail = [](const std::string& prefix, const std::string& message) {
        throw DornavellCopyException(prefix + ": " + message);
    };
    const auto singleRemote = [this] { return pathArguments.size() == 1 && pathArguments[0].IsRemote(); };

    switch (command) {
    case CommandCode::List:
        if (!singleRemote())
            fail(direction, "Must specify a single remote file or directory.");
        break;
    case CommandCode::MakeDirectory:
        if (!singleRemote())
            fail(direction, "Must specify a single remote directory.");
        // Runs after the single-path test, which ensures that element 0 exists.
        CheckNotRootPath(pathArguments[0].GetPath());
        break;
    case CommandCode::Remove:
        if (!singleRemote())
            fail(name, "Must specify a single remote file or directory.");
        CheckNotRootPath(pathArguments[0].GetPath());
        break;
    case CommandCode::Rename: {
        // The size is tested first, so the two elements are not touched unless both exist. The new
        // name must not be a remote path, since it is only a name.
        if (pathArguments.size() != 2 || !pathArguments[0].IsRemote() || pathArguments[1].IsRemote())
            fail(name, "Must specify a remote file or directory source, and the new name.");
        const std::string& source = pathArguments[0].GetPath();
        const std::string& newName = pathArguments[1].GetPath();
        // Renaming keeps the item in its folder, so a new name equal to the
        // item's own leaf name changes nothing either.
        if (source == newName || GetLeafName(source) == newName)
            fail(name, "Source must be different from destination.");
        CheckNotRootPath(source);
        CheckNotRootPath(newName);
        break;
    }
    case CommandCode::Capacity:
        if (!singleRemote())
            fail(name, "Must specify a single remote share or remote root directory.");
        break;
    case CommandCode::GetServerLog:
        if (serverLogOutputFile.empty())
            fail(name, "Must specify an output path to save the copy of the server log.");
        break;
    case CommandCode::WatchFolder:
        if (watchFolder.empty())
            fail(name, "Must specify the local folder to watch.");
        if (!Pal::IO::FileSystem::IsDirectory(watchFolder))
            fail(name, "The specified local watch folder does not exist.");
        if (pathArguments.size() != 1)
            fail(name, "Must specify a remote mountpoint/directory to push to.");
        if (simulatedIO)
            fail(name, "Simulated I/O not supported.");
        break;
    default:
        // Plain copying needs two paths or more: with three, two are sources and one is the
        // destination.
        if (pathArguments.size() < 2)
            fail(direction, "Must specify at least one source and a single destination.");
        // Remote sources cannot be looked up on this machine, so only local ones are checked
        // before the transfer.
        if (!sourcesAreRemote)
            CheckLocalSourcesExist(pathArguments);
        break;
    }
}

} // namespace Veltrane::Applications::DornavellCopy
