/*
 * Turns the text of one control-channel request into its response text. The session manager calls
 * OnRpcRequest, which parses the text, fetches and checks the user's account and bundles both with
 * the session's details. HandleRpcRequest then finds the handler by the name of the request's XML
 * element and runs it, inside the serializer except for one long request. RegisterRpcHandlers must
 * have filled the table before requests arrive, or each of them fails as unknown. Failures leave
 * as exceptions, so a returned pair means that the handler finished.
 */
#include "core/server/request_handlers.h"

#include "core/common/rpc/envelope.h"
#include "core/common/rpc/protocol/control/message_names.h"
#include "core/common/rpc/protocol/control/session_messages.h"
#include "core/common/weak_lock.h"
#include "core/server/access_checks.h"
#include "pal/diagnostics/exception.h"
#include "pal/text/peer_text.h"

namespace Veltrane::Core::Server {

namespace Control = Common::Rpc::Protocol::Control;
namespace Names = Control::MessageNames;

namespace {

// Only builds the answer, with a header derived from the request; it changes no server state. What
// sets this request apart is the flag that HandleRpcRequest returns beside the response.
std::string HandleCloseController(ServerMain::Impl&, const ServerMainRpcHandlerArguments& arguments)
{
    const auto request = Control::ReadCloseControllerRequest(&arguments.request);
    Control::CloseControllerResponse response;
    Control::SetResponseHeader(*request, response);
    return Control::WriteCloseControllerResponse(response);
}

} // namespace

void ServerMain::Impl::SetupControlChannelRpcCallbacks()
{
    // The callbacks hold this object weakly, so that storing them does not keep it alive. They
    // copy self here, so it must be set before this call: a copy of an empty weak pointer stays
    // empty. The two plain pointers at the end keep nothing alive either.
    sessionManager.SetCallbacks(
        [weak = self](const Types::Identifiers::SessionID& sessionID) {
            Common::LockWeak(weak)->OnDropSessionAsync(sessionID);
        },
        [weak = self](const std::string& text, const Types::Identifiers::SessionID& sessionID,
                      const std::string& userName, const std::string& local, const std::string& remote) {
            return Common::LockWeak(weak)->OnRpcRequest(text, sessionID, userName, local, remote);
        },
        this, this);
}

void ServerMain::Impl::RegisterRpcHandlers()
{
    using namespace Handlers;
    // The assignment replaces the whole table. A handler that is declared but not listed here
    // cannot be reached: its request ends in the "Unknown RPC request" exception.
    rpcHandlers = {
        {Names::CancelTransfer, &HandleCancelTransfer},
        {Names::CloseController, &HandleCloseController},
        {Names::CreateDirectory, &HandleCreateDirectory},
        {Names::DownloadPart1, &HandleDownloadPart1},
        {Names::DownloadPart2, &HandleDownloadPart2},
        {Names::DownloadPart3, &HandleDownloadPart3},
        {Names::GetAdvancedInformation, &HandleGetAdvancedInformation},
        {Names::GetCapacity, &HandleGetCapacity},
        {Names::GetMountPointInformation, &HandleGetMountPointInformation},
        {Names::GetMountPoints, &HandleGetMountPoints},
        {Names::GetMountPointStatus, &HandleGetMountPointStatus},
        {Names::OverallStatus, &HandleOverallStatus},
        {Names::GetOverallStatusOfAllSessions, &HandleGetOverallStatusOfAllSessions},
        {Names::GetServerLogInformation, &HandleGetServerLogInformation},
        {Names::GetUserAccountData, &HandleGetUserAccountData},
        {Names::GetUserReportLogInformation, &HandleGetUserReportLogInformation},
        {Names::ListFileOrDirectory, &HandleListFileOrDirectory},
        {Names::RemoveFilesOrDirectories, &HandleRemoveFilesOrDirectories},
        {Names::RenameFileOrDirectory, &HandleRenameFileOrDirectory},
        {Names::ResolveFileDifference, &HandleResolveFileDifference},
        {Names::SetAdvancedInformation, &HandleSetAdvancedInformation},
        {Names::SetClientUploadTransferOverallStatus, &HandleSetClientUploadTransferOverallStatus},
        {Names::SetDynamicBandwidth, &HandleSetDynamicBandwidth},
        {Names::SetMountPointInformation, &HandleSetMountPointInformation},
        {Names::SetUserAccountData, &HandleSetUserAccountData},
        {Names::Upload, &HandleUpload},
    };
}

std::tuple<std::string, bool> ServerMain::Impl::OnRpcRequest(const std::string& requestText,
                                                             const Types::Identifiers::SessionID& sessionID,
                                                             const std::string& userName,
                                                             const std::string& localEndPointAddress,
                                                             const std::string& remoteEndPointAddress)
{
    // Owns the parsed tree that message points into, so it must live until the handler has
    // returned; the handler reads the request from that tree.
    tinyxml2::XMLDocument document;
    const tinyxml2::XMLElement* message = Common::Rpc::ParseRequestPayload(requestText, &document);
    // Rights come from the account as the host holds it now; an account
    // that was removed, disabled or has expired since the login works no
    // more.
    const Common::User::UserAccountData account = callbacks.UserManagement().GetUserAccountDataByName(userName);
    // Runs before the name is looked up, so an unusable account is turned away whatever it asks
    // for. No result is looked at here: only an exception stops the request.
    CheckAccountUsable(account, userName);
    const std::string requestName = message->Name();
    const ServerMainRpcHandlerArguments arguments{sessionID,  requestName,          *message,
                                                  account,    localEndPointAddress, remoteEndPointAddress};
    return HandleRpcRequest(arguments);
}

std::tuple<std::string, bool> ServerMain::Impl::HandleRpcRequest(const ServerMainRpcHandlerArguments& arguments)
{
    const auto found = rpcHandlers.find(arguments.requestName);
    if (found == rpcHandlers.end())
        Pal::ThrowRuntimeException("Unknown RPC request: " + Pal::PeerText::Cut(arguments.requestName));
    std::string response;
    // A file-difference check may be long: its handler takes the serializer
    // itself, in slices, on the session's thread.
    if (arguments.requestName == Names::ResolveFileDifference) {
        response = found->second(*this, arguments);
    } else {
        // The lambda writes to the local response by reference, so this relies on RunSerialized
        // having run it by the time it returns. The handler therefore works with the serializer
        // held and should be short.
        RunSerialized([&] {
            response = found->second(*this, arguments);
            return true;
        });
    }
    // The flag is true for CloseController alone: that request gives {text, true}, while
    // CancelTransfer gives {text, false}.
    return {std::move(response), arguments.requestName == Names::CloseController};
}

} // namespace Veltrane::Core::Server
