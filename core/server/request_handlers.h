#pragma once

// The request handlers, for the dispatch table. Each takes the server's
// state and one request's arguments, checks the user's rights on the
// account the host holds now, does its work through the host callbacks and
// the session manager, and returns the response text or throws. None of
// them touches a socket or a thread.

#include "core/server/server_main_impl.h"

#include <string>

namespace Veltrane::Core::Server::Handlers {

using Arguments = ServerMainRpcHandlerArguments;
using State = ServerMain::Impl;

// Transfers (transfer_request_handlers.cpp).
std::string HandleCancelTransfer(State& state, const Arguments& arguments);
std::string HandleDownloadPart1(State& state, const Arguments& arguments);
std::string HandleDownloadPart2(State& state, const Arguments& arguments);
std::string HandleDownloadPart3(State& state, const Arguments& arguments);
std::string HandleSetDynamicBandwidth(State& state, const Arguments& arguments);
std::string HandleUpload(State& state, const Arguments& arguments);

// Status (status_request_handlers.cpp).
std::string HandleGetMountPointStatus(State& state, const Arguments& arguments);
std::string HandleGetOverallStatusOfAllSessions(State& state, const Arguments& arguments);
std::string HandleOverallStatus(State& state, const Arguments& arguments);
std::string HandleSetClientUploadTransferOverallStatus(State& state, const Arguments& arguments);

// Files of the shares (file_system_request_handlers.cpp).
std::string HandleCreateDirectory(State& state, const Arguments& arguments);
std::string HandleGetCapacity(State& state, const Arguments& arguments);
std::string HandleGetMountPoints(State& state, const Arguments& arguments);
std::string HandleListFileOrDirectory(State& state, const Arguments& arguments);
std::string HandleRemoveFilesOrDirectories(State& state, const Arguments& arguments);
std::string HandleRenameFileOrDirectory(State& state, const Arguments& arguments);
std::string HandleResolveFileDifference(State& state, const Arguments& arguments);

// Administration (administration_request_handlers.cpp).
std::string HandleGetAdvancedInformation(State& state, const Arguments& arguments);
std::string HandleGetMountPointInformation(State& state, const Arguments& arguments);
std::string HandleGetServerLogInformation(State& state, const Arguments& arguments);
std::string HandleGetUserAccountData(State& state, const Arguments& arguments);
std::string HandleGetUserReportLogInformation(State& state, const Arguments& arguments);
std::string HandleSetAdvancedInformation(State& state, const Arguments& arguments);
std::string HandleSetMountPointInformation(State& state, const Arguments& arguments);
std::string HandleSetUserAccountData(State& state, const Arguments& arguments);

} // namespace Veltrane::Core::Server::Handlers
