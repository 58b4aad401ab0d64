/*
 * Makes a new state folder in two layers: an outer one creates the folder and removes it again on
 * failure, an inner one fills it. The administrator is checked first, then the storage folder is
 * made, because the settings and the share both hold its resolved path. The password is obtained
 * separately and handed in through the options, so filling the folder never prompts. Errors travel
 * as exceptions.
 */
#include "apps/server-host/init_command.h"

#include "apps/server-host/account_store.h"
#include "apps/server-host/server_certificate.h"
#include "apps/server-host/settings.h"
#include "apps/server-host/share_store.h"
#include "apps/server-host/state_folder.h"
#include "core/common/user/user_account_data.h"
#include "core/common/user/user_account_xml.h"
#include "pal/diagnostics/exception.h"
#include "pal/io/atomic_file.h"
#include "pal/io/buffered_file.h"
#include "pal/io/file_operations.h"
#include "pal/io/path.h"
#include "pal/network/application_id.h"
#include "pal/system/password_prompt.h"
#include "pal/system/system_info.h"

#include <boost/filesystem/operations.hpp>

#include <exception>

namespace Veltrane::Applications::ServerHost {

namespace fs = boost::filesystem;

namespace {

void Fill(const StateFolder& state, const InitOptions& options)
{
    // Checked before anything is written.
    const auto administrator =
        Core::Common::User::UserAccountData::CreateChecked(options.administrator, options.password, true, "");
    ValidateAccounts({administrator});

    Pal::IO::FileSystem::MakeDirectory(state.Logs(), boost::none);
    const std::string storageText =
        options.storage.empty() ? Pal::IO::Path::Combine(state.Path(), "storage") : options.storage;
    Pal::IO::FileSystem::MakeDirectory(storageText, boost::none);
    // Resolving needs an existing folder, so this follows MakeDirectory. Links and dots are gone
    // from the result, and the settings and the share get the same text.
    const std::string storage = fs::canonical(storageText).string();

    ServerSettings settings;
    settings.storage = storage;
    WriteServerSettings(settings, state.Settings());
    Core::Common::User::WriteUserAccountDatasXml({administrator}, state.Accounts());
    const std::vector<Core::Types::IO::MountPointInformation> shares{{"Files", storage, false, ""}};
    // Checked before the write, so a refused list never reaches the disk.
    ValidateShares(shares, storage);
    WriteShares(shares, state.Shares());

    std::string hostName = Pal::System::SystemInfo::MachineName();
    // A machine without a name gets a fixed one, since the name becomes both the common name and
    // the DNS entry of the certificate.
    const CertificateAndKey pem = MakeSelfSignedCertificate(hostName.empty() ? "veltrane-server" : hostName);
    Pal::IO::WriteFileAtomically(state.Certificate(), pem.certificatePem, 0644);
    Pal::IO::WriteFileAtomically(state.PrivateKey(), pem.privateKeyPem, 0600);
    Pal::ApplicationId::GetOrCreate(state.Path(), StateFolder::ApplicationName());
}

} // namespace

void RequireNewStateFolder(const std::string& state)
{
    Pal::ThrowIfEmpty(state, "state folder");
    const fs::path folder = fs::absolute(state);
    boost::system::error_code error;
    // Looks at the link itself, not its target, so a dangling symbolic link counts as existing
    // too.
    if (fs::exists(fs::symlink_status(folder, error)))
        Pal::ThrowRuntimeException("State folder already exists: " + folder.string());
}

void InitializeState(const InitOptions& options)
{
    RequireNewStateFolder(options.state);
    const fs::path folder = fs::absolute(options.state);
    boost::system::error_code error;
    const StateFolder state(folder.string());
    // create_directory returns false without an error when the folder is already there. One that
    // appeared since the check above is thus refused, and before the try block, so the cleanup
    // cannot delete it.
    if (!fs::create_directory(folder, error) || error)
        Pal::ThrowRuntimeException("Cannot make the state folder " + folder.string() + ": " + error.message());
    Pal::IO::FileSystem::SetPermissions(folder, 0700);
    try {
        InitOptions absolute = options;
        if (!absolute.storage.empty())
            absolute.storage = fs::absolute(absolute.storage).string();
        Fill(state, absolute);
    } catch (const std::exception&) {
        // The error code overload does not throw, so a failed cleanup cannot replace the failure
        // that is passed on. A storage folder outside the state folder is not removed.
        fs::remove_all(folder, error);
        throw;
    }
}

std::string ReadInitialPassword(const std::string& passwordFile, const std::string& administrator)
{
    std::string password;
    if (!passwordFile.empty()) {
        try {
            password = Pal::IO::File::ReadAllText(passwordFile);
        } catch (const std::exception& error) {
            Pal::ThrowRuntimeException("Cannot read the password file " + passwordFile + ": " + error.what());
        }
        // Without a line feed, find gives npos and the whole text is kept. "abc\r\nxyz" becomes
        // "abc\r" here and "abc" below.
        password = password.substr(0, password.find('\n'));
        if (!password.empty() && password.back() == '\r')
            password.pop_back();
        if (password.empty())
            Pal::ThrowRuntimeException("The first line of the password file is empty: " + passwordFile);
        return password;
    }
    std::string again;
    bool given = false;
    try {
        // The second prompt appears only when the first one gave a password.
        given = Pal::Console::ReadPassword("Password for " + administrator + ": ", &password) &&
                Pal::Console::ReadPassword("The same password again: ", &again);
    } catch (const std::exception& error) {
        Pal::ThrowRuntimeException("Cannot ask for the password of " + administrator + " (" + error.what() +
                                   "); give it with --password-file");
    }
    if (!given)
        Pal::ThrowRuntimeException("No password given for " + administrator);
    // A mismatch ends the command; it does not ask again.
    if (password != again)
        Pal::ThrowRuntimeException("The two passwords differ");
    return password;
}

} // namespace Veltrane::Applications::ServerHost
