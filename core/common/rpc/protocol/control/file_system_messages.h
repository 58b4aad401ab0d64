/*
 * Defines the requests and responses for work on the files of a share and declares their codecs.
 * The requests name the share and carry the paths or entries to work on; the responses bring back
 * a flag, a list, sizes or nothing beyond the header. Flags and numbers have defaults, while
 * strings and lists start empty and are for the sender to fill. The client writes a request and
 * reads its response, and the server does the reverse.
 */
#pragma once

#include "core/common/rpc/protocol/control/message_header.h"
#include "core/types/io/file_folder_types.h"
#include "core/types/io/relative_file_information.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml2.h>

// The messages that work on the files of a share: createDirectory,
// removeFilesOrDirectories, renameFileOrDirectory, listFileOrDirectory,
// getCapacity and ResolveFileDifference. Paths are relative to the share
// named by mountPoint, "/" as separator. Four codecs per message.
namespace Veltrane::Core::Common::Rpc::Protocol::Control {

struct CreateDirectoryRequest : MessageHeader {
    std::string mountPoint;
    std::string relativePath;
};

struct CreateDirectoryResponse : MessageHeader {
    // False until set, so a response that was never filled in does not report success.
    bool directoryCreated = false;
};

struct RemoveFilesOrDirectoriesRequest : MessageHeader {
    std::string mountPoint;
    std::vector<std::string> relativePaths;
};

struct RemoveFilesOrDirectoriesResponse : MessageHeader {
    bool filesOrDirectoriesRemoved = false;
};

struct RenameFileOrDirectoryRequest : MessageHeader {
    std::string mountPoint;
    std::string fromRelative;
    std::string toRelative;
};
struct RenameFileOrDirectoryResponse : MessageHeader {};

struct ListFileOrDirectoryRequest : MessageHeader {
    std::string mountPoint;
    // The folder to list; empty for the share's root.
    std::string relativePath;
    // Whether the ".." entry is listed.
    bool includeParentDirectoryInResult = false;
    // Starts with both kinds, so a caller that wants just one of them has to set it.
    Types::IO::FileFolderTypes fileFolderTypes = Types::IO::FileFolderType::FilesAndDirectories;
    // Off by default, here and in GetCapacityRequest; a sender that wants it must set it in either
    // request.
    bool actualFileSystem = false;
};

struct ListFileOrDirectoryResponse : MessageHeader {
    // With includeParentDirectoryInResult set, the ".." entry is among these, so code that walks
    // or counts the entries has to allow for it.
    std::vector<Types::IO::RelativeFileInformation> fileInformations;
};

struct GetCapacityRequest : MessageHeader {
    std::string mountPoint;
    bool actualFileSystem = false;
};

// The share's volume, in bytes.
struct GetCapacityResponse : MessageHeader {
    // 64 bits are needed: a 4 GiB volume is 4294967296 bytes, past the 2147483647 that fits in a
    // signed 32-bit integer.
    std::int64_t bytesTotal = 0;
    std::int64_t bytesFree = 0;
};

// Which of the client's files the server lacks or holds in another state.
struct ResolveFileDifferenceRequest : MessageHeader {
    std::string mountPoint;
    // Entries are answered by position, so keep this list unchanged until the response has been
    // handled.
    std::vector<Types::IO::RelativeFileInformation> fileInformations;
};

struct ResolveFileDifferenceResponse : MessageHeader {
    // Positions in the request's fileInformations, in ascending order.
    std::vector<std::int32_t> fileDifferenceDataList;
};

// The codecs of a message stand in the order request writer, request reader, response writer,
// response reader; the client uses the first and the last, the server the two between.
std::string WriteCreateDirectoryRequest(const CreateDirectoryRequest& request);
std::unique_ptr<CreateDirectoryRequest> ReadCreateDirectoryRequest(const tinyxml2::XMLElement* message);
std::string WriteCreateDirectoryResponse(const CreateDirectoryResponse& response);
std::unique_ptr<CreateDirectoryResponse> ReadCreateDirectoryResponse(const tinyxml2::XMLElement* message);

std::string WriteRemoveFilesOrDirectoriesRequest(const RemoveFilesOrDirectoriesRequest& request);
std::unique_ptr<RemoveFilesOrDirectoriesRequest> ReadRemoveFilesOrDirectoriesRequest(
    const tinyxml2::XMLElement* message);
std::string WriteRemoveFilesOrDirectoriesResponse(const RemoveFilesOrDirectoriesResponse& response);
std::unique_ptr<RemoveFilesOrDirectoriesResponse> ReadRemoveFilesOrDirectoriesResponse(
    const tinyxml2::XMLElement* message);

std::string WriteRenameFileOrDirectoryRequest(const RenameFileOrDirectoryRequest& request);
std::unique_ptr<RenameFileOrDirectoryRequest> ReadRenameFileOrDirectoryRequest(const tinyxml2::XMLElement* message);
// The struct has nothing beyond the header, so no detail about the renamed entry can be passed
// back here.
std::string WriteRenameFileOrDirectoryResponse(const RenameFileOrDirectoryResponse& response);
std::unique_ptr<RenameFileOrDirectoryResponse> ReadRenameFileOrDirectoryResponse(const tinyxml2::XMLElement* message);

std::string WriteListFileOrDirectoryRequest(const ListFileOrDirectoryRequest& request);
std::unique_ptr<ListFileOrDirectoryRequest> ReadListFileOrDirectoryRequest(const tinyxml2::XMLElement* message);
std::string WriteListFileOrDirectoryResponse(const ListFileOrDirectoryResponse& response);
std::unique_ptr<ListFileOrDirectoryResponse> ReadListFileOrDirectoryResponse(const tinyxml2::XMLElement* message);

std::string WriteGetCapacityRequest(const GetCapacityRequest& request);
std::unique_ptr<GetCapacityRequest> ReadGetCapacityRequest(const tinyxml2::XMLElement* message);
std::string WriteGetCapacityResponse(const GetCapacityResponse& response);
std::unique_ptr<GetCapacityResponse> ReadGetCapacityResponse(const tinyxml2::XMLElement* message);

std::string WriteResolveFileDifferenceRequest(const ResolveFileDifferenceRequest& request);
std::unique_ptr<ResolveFileDifferenceRequest> ReadResolveFileDifferenceRequest(const tinyxml2::XMLElement* message);
std::string WriteResolveFileDifferenceResponse(const ResolveFileDifferenceResponse& response);
// The positions returned have meaning only together with the request that was sent, so match the
// response to that request first.
std::unique_ptr<ResolveFileDifferenceResponse> ReadResolveFileDifferenceResponse(const tinyxml2::XMLElement* message);

} // namespace Veltrane::Core::Common::Rpc::Protocol::Control
