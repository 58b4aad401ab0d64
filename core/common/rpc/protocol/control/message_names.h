/*
 * Fixes the wire spelling of the control messages in one place. The codecs hand these constants to
 * the envelope builders, so a client and a server built from the same list agree on each name,
 * while a changed spelling breaks the exchange with a peer that still uses the old one.
 */
#pragma once

// The element name of every control-channel message; the server dispatches
// requests by it, byte for byte.
namespace Veltrane::Core::Common::Rpc::Protocol::Control::MessageNames {

// The same constant names the request and the response of a message; the envelope, not the name,
// tells the two apart.
constexpr const char* Authentication = "authentication";
constexpr const char* VerifySession = "verifySession";
constexpr const char* CloseController = "closeController";
constexpr const char* SetDynamicBandwidth = "setDynamicBandwidth";
constexpr const char* CancelTransfer = "cancelTransfer";
constexpr const char* Upload = "upload";
constexpr const char* DownloadPart1 = "downloadPart1";
constexpr const char* DownloadPart2 = "downloadPart2";
constexpr const char* DownloadPart3 = "downloadPart3";
constexpr const char* OverallStatus = "overallStatus";
constexpr const char* GetOverallStatusOfAllSessions = "getOverallStatusOfAllSessions";
constexpr const char* SetClientUploadTransferOverallStatus = "setClientUploadTransferOverallStatus";
// This name and the two after it begin with the same text, getMountPoint, so a lookup has to
// compare whole names: a match on the prefix alone could not separate getMountPoints from
// getMountPointInformation.
constexpr const char* GetMountPointStatus = "getMountPointStatus";
constexpr const char* GetMountPoints = "getMountPoints";
constexpr const char* GetMountPointInformation = "getMountPointInformation";
constexpr const char* SetMountPointInformation = "setMountPointInformation";
constexpr const char* GetAdvancedInformation = "getAdvancedInformation";
constexpr const char* SetAdvancedInformation = "setAdvancedInformation";
constexpr const char* GetUserAccountData = "getUserAccountData";
constexpr const char* SetUserAccountData = "setUserAccountData";
constexpr const char* CreateDirectory = "createDirectory";
constexpr const char* RemoveFilesOrDirectories = "removeFilesOrDirectories";
constexpr const char* RenameFileOrDirectory = "renameFileOrDirectory";
constexpr const char* ListFileOrDirectory = "listFileOrDirectory";
constexpr const char* GetCapacity = "getCapacity";
// The one name that starts with a capital letter.
constexpr const char* ResolveFileDifference = "ResolveFileDifference";
constexpr const char* GetUserReportLogInformation = "getUserReportLogInformation";
constexpr const char* GetServerLogInformation = "getServerLogInformation";

} // namespace Veltrane::Core::Common::Rpc::Protocol::Control::MessageNames
