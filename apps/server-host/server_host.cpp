/*
 * Builds the state a server runs on by initializing members in the order the class declares them,
 * not the order of the initializer list. The state folder comes first, then the settings, because
 * the share store takes the storage folder from them and the configuration takes all of them. The
 * stores and logs precede the host objects that are constructed from them. A reader that fails
 * throws out of the constructor, so no half-made host is left behind.
 */
#include "apps/server-host/server_host.h"

#include "apps/server-host/server_certificate.h"
#include "pal/diagnostics/exception.h"
#include "pal/io/buffered_file.h"
#include "pal/io/file_operations.h"
#include "pal/network/application_id.h"

#include <exception>

namespace Veltrane::Applications::ServerHost {

namespace {

// What reading makes, or a failure that names the file.
template <typename Read>
auto Reading(const std::string& what, const std::string& path, Read read) -> decltype(read())
{
    // Anything derived from std::exception leaves here as a runtime exception with the original
    // message at its end; the original type is lost, so callers cannot tell causes apart by type.
    try {
        return read();
    } catch (const std::exception& error) {
        Pal::ThrowRuntimeException("Cannot read the " + what + " in " + path + ": " + error.what());
    }
}

Core::Types::Identifiers::ServerApplicationID ReadServerID(const StateFolder& state)
{
    Pal::Guid id;
    // The ID is filled in only through the pointer, so it is used only after TryGet reports
    // success.
    if (!Pal::ApplicationId::TryGet(state.Path(), StateFolder::ApplicationName(), &id))
        Pal::ThrowRuntimeException("The server ID is missing or damaged in " + state.Path() + ": " +
                                   StateFolder::ApplicationName() + ".applicationID");
    return Core::Types::Identifiers::ServerApplicationID(id);
}

CertificateAndKey ReadCertificateAndKey(const StateFolder& state)
{
    CertificateAndKey pem;
    pem.certificatePem =
        Reading("certificate", state.Certificate(), [&] { return Pal::IO::File::ReadAllText(state.Certificate()); });
    pem.privateKeyPem =
        Reading("private key", state.PrivateKey(), [&] { return Pal::IO::File::ReadAllText(state.PrivateKey()); });
    // The two texts are read separately, so this check is what ties the key to the certificate
    // before either reaches the configuration.
    CheckCertificateAndKey(pem, state.Certificate(), state.PrivateKey());
    return pem;
}

// The logs folder, made again when it was removed.
const StateFolder& WithLogs(const StateFolder& state)
{
    // Runs while state_, the first member, is initialized, so the folder exists before the three
    // log files are constructed.
    Pal::IO::FileSystem::MakeDirectory(state.Logs(), boost::none);
    return state;
}

HostConfiguration MakeConfiguration(const ServerSettings& settings, const StateFolder& state,
                                    const std::vector<std::string>& listenAddresses)
{
    // Left non-const so that both texts can be moved into the configuration.
    CertificateAndKey pem = ReadCertificateAndKey(state);
    return HostConfiguration(settings, state.Settings(), listenAddresses, std::move(pem.certificatePem),
                             std::move(pem.privateKeyPem));
}

} // namespace

ServerHost::ServerHost(const StateFolder& state, const std::vector<std::string>& listenAddresses)
    : state_(WithLogs(state))
    , settings_(Reading("settings", state.Settings(), [&] { return ReadServerSettings(state.Settings()); }))
    , serverID_(ReadServerID(state))
    , serverLog_(state.ServerLog())
    , userReportLog_(state.UserReportLog())
    , transferReportLog_(state.TransferReportLog())
    , accounts_(Reading("accounts", state.Accounts(), [&] { return AccountStore(state.Accounts()); }))
    , connections_(Reading("connection IDs", state.Connections(),
                           [&] { return ConnectionIdStore(state.Connections()); }))
    , shares_(state.Shares(), settings_.storage,
              Reading("shares", state.Shares(), [&] { return ReadShares(state.Shares()); }))
    , configuration_(MakeConfiguration(settings_, state, listenAddresses))
    , userManagement_(accounts_, connections_)
    , diskOperations_(shares_)
    , transferReport_(transferReportLog_)
    , userReport_(userReportLog_, serverLog_, shares_, HostUserReport::DefaultCapacity, &transferReport_)
{
}

} // namespace Veltrane::Applications::ServerHost
