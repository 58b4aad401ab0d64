#pragma once

#include "apps/transfer-client/command_line_options.h"
#include "core/common/rpc/version.h"
#include "core/types/configuration/client_type.h"
#include "engine/client.h"

#include <boost/optional.hpp>

#include <functional>
#include <ostream>
#include <string>

// Logging the transfer client in: whom as, with what, and to which server.
namespace Veltrane::Applications::DornavellCopy {

// Asks for a password without echo; false when none was read.
using PasswordReader = std::function<bool(const std::string& prompt, std::string* password)>;

// The user of the command line, else the login name of the current user.
std::string GetUserName(const CommandLineOptions& options);

// The password of the command line or the password file; else the one the
// reader gets for the prompt "Password for <user>@<host>: ", kept in the
// options so that nobody is asked twice. "Must specify a password." when
// none was read. The reader is the terminal's by default.
std::string GetPassword(CommandLineOptions& options);
std::string GetPassword(CommandLineOptions& options, const PasswordReader& readPassword);

// User error 21 for a server without a version or older than 6.0.
void CheckServerSoftwareVersion(const boost::optional<Core::Common::Rpc::MajorMinorVersion>& version);

// Opens the client's session with the connection ID of the command line,
// or else with the password (which may prompt), then checks the server's
// version. Failures of the login pass on unchanged.
void ConnectToServer(Core::Types::Configuration::ClientType clientType, CommandLineOptions& options,
                     Engine::IClient& client);

// The client's, the server's and the connection's identifiers, one line
// each.
void PrintIdentifiers(Engine::IClient& client, std::ostream& output);

} // namespace Veltrane::Applications::DornavellCopy
