#include "apps/account-import/synchronise_users.h"

#include "apps/account-import/account_csv_reader.h"
#include "apps/account-import/apply_user_record.h"
#include "apps/account-import/home_directory_share.h"
#include "apps/account-import/recent_import_guard.h"
#include "apps/common/application_data_paths.h"
#include "apps/common/client_engine_host.h"
#include "core/types/configuration/client_type.h"
#include "pal/diagnostics/exception.h"
#include "pal/io/buffered_file.h"
#include "pal/io/path.h"

#include <algorithm>
#include <optional>

namespace Veltrane::Applications::Rosterfeed {

namespace {

using Common::ClientEngineHost;
using Common::GetOrCreateUserApplicationId;
using Common::GetUserApplicationDataFolder;
using Core::Common::User::UserAccountData;
using Core::Types::IO::ChannelType;
using Core::Types::IO::MountPointInformation;

constexpr std::uint64_t RepeatWindowSeconds = 300;
// The tool imports into the server of its own machine.
constexpr const char* ServerHost = "localhost";
constexpr std::int64_t ControlTimeoutSeconds = 60;

// Merges the file into the lists and says what changed. Every home
// directory is read before any folder is made; home folders made on disk
// for earlier lines stay when a later line's share cannot be added.
struct MergeResult {
    bool sharesAdded = false;
    bool accountsChanged = false;
};

MergeResult Merge(const std::vector<ExternalUserRecord>& records, std::vector<MountPointInformation>& shares,
                  std::vector<UserAccountData>& accounts)
{
    std::vector<std::optional<HomeDirectoryShare>> homes;
    for (const ExternalUserRecord& record : records) {
        homes.emplace_back();
        if (!record.isAdministrator)
            homes.back().emplace(record.userName, record.homeDirectory, record.lineNumber);
    }
    MergeResult result;
    for (std::size_t index = 0; index < records.size(); ++index) {
        std::string home;
        if (const auto& share = homes[index]) {
            // Every line, changed or not, so that a missing home share is
            // added for an unchanged account too.
            result.sharesAdded = EnsureShareExists(*share, shares) || result.sharesAdded;
            home = share->GetShareName();
        }
        result.accountsChanged = ApplyUserRecord(records[index], accounts, home) || result.accountsChanged;
    }
    return result;
}

} // namespace

void ThrowUnlessAnAdministratorRemains(const std::vector<UserAccountData>& accounts)
{
    const bool administered = std::any_of(accounts.begin(), accounts.end(), [](const UserAccountData& account) {
        return account.IsAdministrator() && !account.IsDisabled();
    });
    if (administered)
        return;
    auto message = Pal::MessageStream();
    message << "Refusing to replace the server's accounts: the new list of " << accounts.size()
            << " accounts holds no enabled administrator.";
    Pal::ThrowRuntimeException(message);
}

bool SynchroniseUsers(const std::string& userName, const std::string& password, const std::string& sourceFile,
                      bool replace)
{
    ThrowIfFileMissing(sourceFile);
    const RecentImportGuard guard(RepeatWindowSeconds,
                                  Pal::IO::Path::Combine(GetUserApplicationDataFolder(true), "rosterfeed.temp"));
    // One read: the accounts imported are those of the fingerprint kept.
    const ImportRequest request{Pal::IO::File::ReadAllText(sourceFile), userName, ServerHost, replace};
    if (guard.IsUnchangedSinceLastRun(request))
        return false;
    const std::string& text = request.accountFileText;

    {
        const Core::Types::Identifiers::ClientApplicationID applicationID(
            GetOrCreateUserApplicationId("rosterfeed"));
        const ClientEngineHost host(applicationID, false, ChannelType::Udp, boost::none, boost::none,
                                    ControlTimeoutSeconds);
        const auto client = host.GetClient();
        client->Open(ServerHost, userName, password, ChannelType::Tcp,
                     Core::Types::Configuration::ClientType::AccountImport);

        std::vector<MountPointInformation> shares = client->GetMountPointInformation();
        std::vector<UserAccountData> accounts;
        if (!replace)
            accounts = client->GetUserAccountData();
        const std::vector<ExternalUserRecord> records = ParseUserText(text);

        const MergeResult merged = Merge(records, shares, accounts);
        // A file without accounts changes nothing, unless it is to replace
        // the server's list.
        const bool sendAccounts = replace || merged.accountsChanged;
        if (sendAccounts)
            ThrowUnlessAnAdministratorRemains(accounts);
        if (merged.sharesAdded)
            client->SetMountPointInformation(shares);
        if (sendAccounts)
            client->SetUserAccountData(accounts, true);
    }
    // Only now: a run that failed must not hold back the next one.
    guard.RecordImport(request);
    return true;
}

} // namespace Veltrane::Applications::Rosterfeed
