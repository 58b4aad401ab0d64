#pragma once

#include "apps/transfer-client/remote_path_argument.h"
#include "apps/transfer-client/server_credentials.h"
#include "core/types/io/channel_type.h"
#include "core/types/network/bandwidth_bits_per_second.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace Veltrane::Applications::DornavellCopy {

// The transfer client's command line as one record: the command to run
// (CommandCode), whom to log in as, the data-channel settings and the path
// arguments. Parse fills it all or fails; the record is not used after a
// failure.
struct CommandLineOptions {
    CommandLineOptions();

    // Every field but controlTimeout and watchFolder back to its start value.
    void Reset();

    // The arguments include the program name as element 0. Errors are
    // DornavellCopyException, printed by the program on standard error;
    // help and the options the parser refuses throw DisplayUsageException,
    // the parser's own message (and the password file's warning) having
    // gone to `diagnostics` (standard error by default).
    void Parse(const std::vector<std::string>& arguments);
    void Parse(const std::vector<std::string>& arguments, std::ostream& diagnostics);

    // Runs the options' handlers in command-line order and returns the other
    // arguments; one of them beginning with "-" fails.
    std::vector<std::string> ParseArguments(const std::vector<std::string>& arguments, std::ostream& diagnostics);
    // The source list file's lines, then the trailing words, as path
    // arguments with frame sequences expanded; fills the host and user of
    // the credentials and the two direction flags.
    void BuildPathArguments(const std::vector<std::string>& trailing);
    // The checks of the chosen command.
    void ValidateForCommand() const;

    std::int32_t command;
    ServerCredentials credentials;
    bool verbose;
    // Bytes; 0 leaves the size to the data channel.
    std::uint32_t socketBufferSize;
    bool simulatedIO;
    bool noBanner;
    bool printIdentifiers;
    bool recursive;
    bool sourcesAreRemote;
    bool destinationIsRemote;
    std::string sourceListFile;
    boost::optional<Core::Types::IO::ChannelType> channelType;
    boost::optional<std::int32_t> udpMtu;
    // Seconds; no option changes it.
    boost::optional<std::int64_t> controlTimeout;
    boost::optional<Core::Types::Network::BandwidthBitsPerSecond> bandwidthLimit;
    // The sources, then the destination.
    std::vector<RemotePathArgument> pathArguments;
    std::string serverLogOutputFile;
    std::string watchFolder;

private:
    void HandleOption(int code, const std::string& value, std::ostream& diagnostics);
};

// Fails with "Missing following argument for " and the option's name when
// the value is empty or begins with "-".
void CheckOptionValue(const std::string& value, const std::string& optionName);

} // namespace Veltrane::Applications::DornavellCopy
