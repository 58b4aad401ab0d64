/*
 * Determines who logs in and with what, opens the session and refuses servers that are too old. A
 * connection ID takes precedence and needs no password; otherwise the password in the options is
 * used, or one is asked for. A password read from the prompt is stored in the options, so
 * connecting may change them.
 */
#include "apps/transfer-client/server_connection.h"

#include "apps/transfer-client/dornavell_copy_exception.h"
#include "apps/transfer-client/output_line.h"
#include "core/types/exceptions/user_exception.h"
#include "pal/system/password_prompt.h"
#include "pal/system/system_info.h"

namespace Veltrane::Applications::DornavellCopy {

namespace {

template <typename Id>
std::string IdentifierText(const boost::optional<Id>& id)
{
    // A missing identifier still gets its line, with "(none)" as the value.
    return id ? id->ToString() : std::string("(none)");
}

} // namespace

std::string GetUserName(const CommandLineOptions& options)
{
    if (!options.credentials.userName.empty())
        return options.credentials.userName;
    return Pal::System::User::CurrentUserName();
}

std::string GetPassword(CommandLineOptions& options)
{
    return GetPassword(options, &Pal::Console::ReadPassword);
}

std::string GetPassword(CommandLineOptions& options, const PasswordReader& readPassword)
{
    // An empty password counts as not given and leads to the prompt.
    if (!options.credentials.password.empty())
        return options.credentials.password;
    const std::string prompt = "Password for " + GetUserName(options) + "@" + options.credentials.hostName + ": ";
    std::string password;
    if (!readPassword(prompt, &password))
        throw DornavellCopyException("Must specify a password.");
    // Stored only after a successful read, so a failed prompt leaves the options unchanged.
    options.credentials.password = password;
    return password;
}

void CheckServerSoftwareVersion(const boost::optional<Core::Common::Rpc::MajorMinorVersion>& version)
{
    // The missing version is tested first, because an empty optional must not be dereferenced.
    // Version 6.0 itself passes.
    if (!version || *version < Core::Common::Rpc::MajorMinorVersion(6, 0))
        Core::Types::Exceptions::ThrowUserException(Core::Types::Exceptions::UserErrors::IncompatibleServer);
}

void ConnectToServer(Core::Types::Configuration::ClientType clientType, CommandLineOptions& options,
                     Engine::IClient& client)
{
    // A reference into the options; it stays valid while GetPassword writes to them, since that
    // changes only the password.
    const std::string& host = options.credentials.hostName;
    if (options.credentials.connectionID) {
        client.OpenByConnectionID(host, GetUserName(options), *options.credentials.connectionID,
                                  options.channelType, clientType);
    } else {
        // The name first, so that the prompt shows the name that is sent.
        const std::string userName = GetUserName(options);
        client.Open(host, userName, GetPassword(options), options.channelType, clientType);
    }
    // Follows the opening in both branches, so a server that is too old is refused only after the
    // login has succeeded.
    CheckServerSoftwareVersion(client.GetServerSoftwareVersion());
}

void PrintIdentifiers(Engine::IClient& client, std::ostream& output)
{
    WriteLine(output, "ID           : " + client.GetClientID().ToString());
    WriteLine(output, "VeltraneID   : " + IdentifierText(client.GetVeltraneID()));
    WriteLine(output, "ConnectionID : " + IdentifierText(client.GetConnectionID()));
}

} // namespace Veltrane::Applications::DornavellCopy
