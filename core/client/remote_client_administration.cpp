// The remote client's administrative requests: share definitions,
// connection preferences, user accounts, the user report and the server
// log. Each checks the session first and sends nothing when a check fails.

#include "core/client/remote_client.h"

#include "core/client/remote_client_impl.h"
#include "core/common/rpc/protocol/control/administration_messages.h"
#include "core/common/rpc/protocol/control/log_messages.h"
#include "core/common/rpc/protocol/control/share_messages.h"
#include "core/types/exceptions/user_exception.h"

#include <utility>

namespace Veltrane::Core::Client {

namespace Control = Common::Rpc::Protocol::Control;

namespace {

// Tests the connection before the privilege, so a closed session is reported as such even when its
// user is no administrator. Callers run it before they build their request.
void EnsureAdministrativeConnection(const Detail::ControlChannelClient& channel)
{
    channel.EnsureConnected();
    channel.EnsureAdministrator();
}

} // namespace

std::vector<Types::IO::MountPointInformation> RemoteClient::GetMountPointInformation()
{
    EnsureAdministrativeConnection(impl_->controlChannel);
    Control::GetMountPointInformationRequest request;
    // The response belongs to a temporary that lives until the end of this statement. The vector
    // is moved out of it into the returned value before then; a reference to it would dangle.
    return std::move(impl_->Call(request, &Control::WriteGetMountPointInformationRequest,
                                 &Control::ReadGetMountPointInformationResponse)
                         ->mountPointInformations);
}

void RemoteClient::SetMountPointInformation(const std::vector<Types::IO::MountPointInformation>& mountPoints)
{
    EnsureAdministrativeConnection(impl_->controlChannel);
    Control::SetMountPointInformationRequest request;
    request.mountPointInformations = mountPoints;
    auto response = impl_->Call(request, &Control::WriteSetMountPointInformationRequest,
                                &Control::ReadSetMountPointInformationResponse);
    // Taken only once the answer is in, so a slow server holds up no thread that wants the session
    // values. When Call throws, this point is not reached and the old share names stay.
    Pal::Threading::LockGuard lock(impl_->mutex);
    // The names in the reply replace the whole list. CheckMountPoint is given this list, so file
    // operations follow the change without a new login.
    impl_->session.shareNames = std::move(response->mountPointNames);
}

Types::Configuration::AdvancedInformationRecord RemoteClient::GetAdvancedInformation()
{
    EnsureAdministrativeConnection(impl_->controlChannel);
    // Servers up to 6.5 exchange no connection preferences, so the caller gets a default record
    // and no request is sent. The administrator check above comes first and refuses other users on
    // such a server too.
    if (!impl_->Session().connectionPreferences)
        return Types::Configuration::AdvancedInformationRecord();
    Control::GetAdvancedInformationRequest request;
    return std::move(impl_->Call(request, &Control::WriteGetAdvancedInformationRequest,
                                 &Control::ReadGetAdvancedInformationResponse)
                         ->advancedInformation);
}

void RemoteClient::SetAdvancedInformation(const boost::optional<Types::IO::ChannelType>& preferredChannelType)
{
    // Here the version test comes before the session checks: for an older server the call ends
    // without a request and without an error.
    if (!impl_->Session().connectionPreferences)
        return;
    EnsureAdministrativeConnection(impl_->controlChannel);
    Control::SetAdvancedInformationRequest request;
    request.connectionConfiguration = Types::Configuration::ConnectionConfiguration(preferredChannelType);
    impl_->Call(request, &Control::WriteSetAdvancedInformationRequest, &Control::ReadSetAdvancedInformationResponse);
}

std::vector<Common::User::UserAccountData> RemoteClient::GetUserAccountData()
{
    EnsureAdministrativeConnection(impl_->controlChannel);
    Control::GetUserAccountDataRequest request;
    return std::move(
        impl_->Call(request, &Control::WriteGetUserAccountDataRequest, &Control::ReadGetUserAccountDataResponse)
            ->userAccountDatas);
}

void RemoteClient::SetUserAccountData(const std::vector<Common::User::UserAccountData>& accounts, bool replaceAll)
{
    EnsureAdministrativeConnection(impl_->controlChannel);
    Control::SetUserAccountDataRequest request;
    request.userAccountDatas = accounts;
    request.replaceAll = replaceAll;
    auto response =
        impl_->Call(request, &Control::WriteSetUserAccountDataRequest, &Control::ReadSetUserAccountDataResponse);
    // The reply to a change of accounts brings share names too. They replace the session's list,
    // so that later mount point checks follow them.
    Pal::Threading::LockGuard lock(impl_->mutex);
    impl_->session.shareNames = std::move(response->mountPointNames);
}

std::vector<Types::Report::UserReportLogRecord> RemoteClient::GetUserReportLogInformation(
    const Pal::Time::LocalDateTime& startDate, const Pal::Time::LocalDateTime& endDate)
{
    // The earliest value stands for a date not given; whole seconds count.
    if (startDate == Pal::Time::LocalDateTime::MinValue())
        Types::Exceptions::ThrowUserException(Types::Exceptions::UserErrors::FromDateMissing);
    // Each missing date has its own error; when both are missing, the start date is the one
    // reported.
    if (endDate == Pal::Time::LocalDateTime::MinValue())
        Types::Exceptions::ThrowUserException(Types::Exceptions::UserErrors::ToDateMissing);
    // A start of 10:00:00.9 and an end of 10:00:00.1 lie in the same second and pass; an end in an
    // earlier second is refused.
    if (endDate.WholeSeconds() < startDate.WholeSeconds())
        Types::Exceptions::ThrowUserException(Types::Exceptions::UserErrors::StartAfterEnd);
    // The reverse of the order in EnsureAdministrativeConnection: a caller who fails both checks
    // hears about the privilege first.
    impl_->controlChannel.EnsureAdministrator();
    impl_->controlChannel.EnsureConnected();
    Control::GetUserReportLogInformationRequest request;
    request.query = Types::Report::UserReportLogQuery(startDate, endDate);
    return std::move(impl_->Call(request, &Control::WriteGetUserReportLogInformationRequest,
                                 &Control::ReadGetUserReportLogInformationResponse)
                         ->userReportLogInformations);
}

std::string RemoteClient::GetServerLogInformation()
{
    impl_->controlChannel.EnsureAdministrator();
    impl_->controlChannel.EnsureConnected();
    Control::GetServerLogInformationRequest request;
    return std::move(impl_->Call(request, &Control::WriteGetServerLogInformationRequest,
                                 &Control::ReadGetServerLogInformationResponse)
                         ->logPayload);
}

} // namespace Veltrane::Core::Client
