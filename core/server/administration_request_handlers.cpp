/*
 * Serves the administrators' control requests: accounts, shares, connection settings and logs.
 * Each handler parses its request, checks that the caller is an administrator, fills a response
 * from the host's callbacks or the server state, and returns it as text. The check stands before
 * any host call, so a refused caller neither reads nor changes anything there. Failures leave a
 * handler as exceptions, and no response is then returned.
 */
#include "core/server/request_handlers.h"

#include "core/common/rpc/protocol/control/administration_messages.h"
#include "core/common/rpc/protocol/control/log_messages.h"
#include "core/common/rpc/protocol/control/share_messages.h"
#include "core/server/access_checks.h"
#include "core/server/share_lists.h"
#include "pal/text/string_utils.h"

#include <utility>

namespace Veltrane::Core::Server::Handlers {

namespace Control = Common::Rpc::Protocol::Control;

namespace {

// Clients older than 6.1 get empty account and share lists.
bool IsBefore6_1(State& state, const Arguments& arguments)
{
    return state.sessionManager.GetSoftwareVersion(arguments.sessionID) < Common::Rpc::MajorMinorVersion(6, 1);
}

} // namespace

std::string HandleGetUserAccountData(State& state, const Arguments& arguments)
{
    const auto request = Control::ReadGetUserAccountDataRequest(&arguments.request);
    CheckAdministrator(arguments.userAccountData);
    Control::GetUserAccountDataResponse response;
    // The header is derived from the request, which is why even a request without other content
    // has to be parsed first.
    Control::SetResponseHeader(*request, response);
    // For an older client the host is not asked at all; the response is still complete, with the
    // list left as it was constructed.
    if (!IsBefore6_1(state, arguments))
        response.userAccountDatas = state.callbacks.UserManagement().GetUserAccountData();
    return Control::WriteGetUserAccountDataResponse(response);
}

// Hands the new accounts to the host, then deals with the sessions they affect, and answers with
// the share names as the caller may see them after the change.
std::string HandleSetUserAccountData(State& state, const Arguments& arguments)
{
    const auto request = Control::ReadSetUserAccountDataRequest(&arguments.request);
    CheckAdministrator(arguments.userAccountData);
    const std::vector<Common::User::UserAccountData>& accounts = request->userAccountDatas;
    Control::SetUserAccountDataResponse response;
    Control::SetResponseHeader(*request, response);
    // A request without the replaceAll field counts as true, so the host is told to replace the
    // whole set; only an explicit false asks for anything else.
    response.dataVersion =
        state.callbacks.UserManagement().SetUserAccountData(accounts, request->replaceAll.value_or(true));
    // Comes after the host has taken the accounts: if that call throws, this step is not reached.
    state.KickOffAnyUsersNotInThisCollection(accounts);

    // The account in the arguments dates from before the change, so the caller's new flag is
    // looked up in the list just set. A caller who is not in the list counts as locked to home.
    bool lockedToHome = true;
    for (const Common::User::UserAccountData& account : accounts) {
        // User names are compared without regard to case, and the first match decides.
        if (Pal::StringUtils::EqualsIgnoreCase(account.GetUserName(), arguments.userAccountData.GetUserName())) {
            lockedToHome = account.IsLockedToHome();
            break;
        }
    }
    response.mountPointNames = GetMountPointNames(state.callbacks, lockedToHome);
    return Control::WriteSetUserAccountDataResponse(response);
}

std::string HandleGetMountPointInformation(State& state, const Arguments& arguments)
{
    const auto request = Control::ReadGetMountPointInformationRequest(&arguments.request);
    CheckAdministrator(arguments.userAccountData);
    Control::GetMountPointInformationResponse response;
    Control::SetResponseHeader(*request, response);
    if (!IsBefore6_1(state, arguments))
        response.mountPointInformations = state.callbacks.DiskOperations().GetMountPointInformation();
    return Control::WriteGetMountPointInformationResponse(response);
}

std::string HandleSetMountPointInformation(State& state, const Arguments& arguments)
{
    const auto request = Control::ReadSetMountPointInformationRequest(&arguments.request);
    CheckAdministrator(arguments.userAccountData);
    Control::SetMountPointInformationResponse response;
    Control::SetResponseHeader(*request, response);
    response.dataVersion = state.callbacks.DiskOperations().SetMountPointInformation(request->mountPointInformations);
    // Fetched after the change, so that the answer reflects the new shares. This request does not
    // alter accounts, so the caller's flag can come straight from the arguments.
    response.mountPointNames = GetMountPointNames(state.callbacks, arguments.userAccountData.IsLockedToHome());
    return Control::WriteSetMountPointInformationResponse(response);
}

std::string HandleGetAdvancedInformation(State& state, const Arguments& arguments)
{
    const auto request = Control::ReadGetAdvancedInformationRequest(&arguments.request);
    CheckAdministrator(arguments.userAccountData);
    Control::GetAdvancedInformationResponse response;
    Control::SetResponseHeader(*request, response);
    // Of the connection configuration only the preferred channel type is put into the record.
    response.advancedInformation =
        Types::Configuration::AdvancedInformationRecord(state.GetConnectionConfiguration().GetPreferredChannelType());
    return Control::WriteGetAdvancedInformationResponse(response);
}

std::string HandleSetAdvancedInformation(State& state, const Arguments& arguments)
{
    const auto request = Control::ReadSetAdvancedInformationRequest(&arguments.request);
    CheckAdministrator(arguments.userAccountData);
    // The settings are applied before the response is built, so a response with nothing but its
    // header already means that the host call returned without failing.
    state.callbacks.Configuration().SetConnectionConfiguration(request->connectionConfiguration);
    Control::SetAdvancedInformationResponse response;
    Control::SetResponseHeader(*request, response);
    return Control::WriteSetAdvancedInformationResponse(response);
}

std::string HandleGetUserReportLogInformation(State& state, const Arguments& arguments)
{
    const auto request = Control::ReadGetUserReportLogInformationRequest(&arguments.request);
    CheckAdministrator(arguments.userAccountData);
    // Filled in by the host call below, so it may be copied to the response only after that call.
    // It is kept apart from the returned records, whose number it need not equal.
    std::int32_t total = 0;
    Control::GetUserReportLogInformationResponse response;
    Control::SetResponseHeader(*request, response);
    response.userReportLogInformations =
        state.callbacks.UserReport().GetUserReportLogInformation(request->query, total);
    response.totalNumberOfRecords = total;
    return Control::WriteGetUserReportLogInformationResponse(response);
}

std::string HandleGetServerLogInformation(State& state, const Arguments& arguments)
{
    const auto request = Control::ReadGetServerLogInformationRequest(&arguments.request);
    CheckAdministrator(arguments.userAccountData);
    Control::GetServerLogInformationResponse response;
    Control::SetResponseHeader(*request, response);
    // Nothing in the request narrows this down: the host's log payload is passed on as a whole.
    response.logPayload = state.callbacks.UserReport().GetServerLogInformation();
    return Control::WriteGetServerLogInformationResponse(response);
}

} // namespace Veltrane::Core::Server::Handlers
