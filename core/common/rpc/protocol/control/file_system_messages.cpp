/*
 * Translates the file operations on a share between their structs and XML messages. When sending,
 * a lambda adds the fields to the message element in the order written here; when receiving,
 * another lambda fills the struct from the same fields, and the shared message codec is given
 * both. Nothing here touches a file system: these functions move values between struct and
 * element, and the work itself belongs to whoever receives the request. A field added to a writer
 * needs its counterpart in the reader.
 */
#include "core/common/rpc/protocol/control/file_system_messages.h"

#include "core/common/rpc/fields.h"
#include "core/common/rpc/file_lists.h"
#include "core/common/rpc/protocol/control/message_codec.h"
#include "core/common/rpc/protocol/control/message_names.h"

namespace Veltrane::Core::Common::Rpc::Protocol::Control {

using Detail::Envelope;
using Detail::ReadHeaderOnlyMessage;
using Detail::ReadMessage;
using Detail::WriteHeaderOnlyMessage;
using Detail::WriteMessage;
using Element = tinyxml2::XMLElement;

std::string WriteCreateDirectoryRequest(const CreateDirectoryRequest& request)
{
    // The lambda reaches the request through a reference capture, so it is good for the length of
    // this call and must not be stored.
    return WriteMessage(Envelope::Request, MessageNames::CreateDirectory, request, [&](Element* message) {
        WriteMountPoint(request.mountPoint, message);
        WriteRelativePath(request.relativePath, message);
    });
}

std::unique_ptr<CreateDirectoryRequest> ReadCreateDirectoryRequest(const Element* message)
{
    return ReadMessage<CreateDirectoryRequest>(message, [](const Element* element, CreateDirectoryRequest& request) {
        // The value ends up in a std::string of the request, which therefore does not depend on
        // the XML document staying alive.
        request.mountPoint = ReadMountPoint(element);
        request.relativePath = ReadRelativePath(element);
    });
}

std::string WriteCreateDirectoryResponse(const CreateDirectoryResponse& response)
{
    // The outcome travels as a flag in a normal response, so a caller has to look at
    // directoryCreated even when a response arrives.
    return WriteMessage(Envelope::Response, MessageNames::CreateDirectory, response,
                        [&](Element* message) { WriteDirectoryCreatedStatus(response.directoryCreated, message); });
}

std::unique_ptr<CreateDirectoryResponse> ReadCreateDirectoryResponse(const Element* message)
{
    return ReadMessage<CreateDirectoryResponse>(message, [](const Element* element, CreateDirectoryResponse& response) {
        response.directoryCreated = ReadDirectoryCreatedStatus(element);
    });
}

std::string WriteRemoveFilesOrDirectoriesRequest(const RemoveFilesOrDirectoriesRequest& request)
{
    return WriteMessage(Envelope::Request, MessageNames::RemoveFilesOrDirectories, request, [&](Element* message) {
        WriteMountPoint(request.mountPoint, message);
        // One list serves files and folders alike; the entries carry no mark of which kind they
        // are.
        WriteRelativePaths(request.relativePaths, message);
    });
}

std::unique_ptr<RemoveFilesOrDirectoriesRequest> ReadRemoveFilesOrDirectoriesRequest(const Element* message)
{
    return ReadMessage<RemoveFilesOrDirectoriesRequest>(
        message, [](const Element* element, RemoveFilesOrDirectoriesRequest& request) {
            request.mountPoint = ReadMountPoint(element);
            request.relativePaths = ReadRelativePaths(element);
        });
}

std::string WriteRemoveFilesOrDirectoriesResponse(const RemoveFilesOrDirectoriesResponse& response)
{
    return WriteMessage(Envelope::Response, MessageNames::RemoveFilesOrDirectories, response, [&](Element* message) {
        // A single flag answers for the whole list, so a false does not tell which path was the
        // cause.
        WriteFilesOrDirectoriesRemovedStatus(response.filesOrDirectoriesRemoved, message);
    });
}

std::unique_ptr<RemoveFilesOrDirectoriesResponse> ReadRemoveFilesOrDirectoriesResponse(const Element* message)
{
    return ReadMessage<RemoveFilesOrDirectoriesResponse>(
        message, [](const Element* element, RemoveFilesOrDirectoriesResponse& response) {
            response.filesOrDirectoriesRemoved = ReadFilesOrDirectoriesRemovedStatus(element);
        });
}

std::string WriteRenameFileOrDirectoryRequest(const RenameFileOrDirectoryRequest& request)
{
    return WriteMessage(Envelope::Request, MessageNames::RenameFileOrDirectory, request, [&](Element* message) {
        WriteMountPoint(request.mountPoint, message);
        // Both paths go with the one mountPoint, so a rename across two shares cannot be
        // expressed. The two have writers of their own, since a shared path field could not tell
        // source from target.
        WriteFromRelative(request.fromRelative, message);
        WriteToRelative(request.toRelative, message);
    });
}

std::unique_ptr<RenameFileOrDirectoryRequest> ReadRenameFileOrDirectoryRequest(const Element* message)
{
    return ReadMessage<RenameFileOrDirectoryRequest>(
        message, [](const Element* element, RenameFileOrDirectoryRequest& request) {
            request.mountPoint = ReadMountPoint(element);
            // Source and target have the same type, so swapping these two readers would compile
            // and turn the rename round.
            request.fromRelative = ReadFromRelative(element);
            request.toRelative = ReadToRelative(element);
        });
}

std::string WriteRenameFileOrDirectoryResponse(const RenameFileOrDirectoryResponse& response)
{
    // Carries no flag, unlike the create and remove answers: the arrival of this response is what
    // the caller gets.
    return WriteHeaderOnlyMessage(Envelope::Response, MessageNames::RenameFileOrDirectory, response);
}

std::unique_ptr<RenameFileOrDirectoryResponse> ReadRenameFileOrDirectoryResponse(const Element* message)
{
    return ReadHeaderOnlyMessage<RenameFileOrDirectoryResponse>(message);
}

std::string WriteListFileOrDirectoryRequest(const ListFileOrDirectoryRequest& request)
{
    return WriteMessage(Envelope::Request, MessageNames::ListFileOrDirectory, request, [&](Element* message) {
        WriteMountPoint(request.mountPoint, message);
        WriteRelativePath(request.relativePath, message);
        // This flag and actualFileSystem are both bool, so the compiler would not notice if their
        // writers were mixed up.
        WriteIncludeParentDirectoryInResult(request.includeParentDirectoryInResult, message);
        WriteFileFolderTypes(request.fileFolderTypes, message);
        WriteActualFileSystem(request.actualFileSystem, message);
    });
}

std::unique_ptr<ListFileOrDirectoryRequest> ReadListFileOrDirectoryRequest(const Element* message)
{
    return ReadMessage<ListFileOrDirectoryRequest>(
        message, [](const Element* element, ListFileOrDirectoryRequest& request) {
            request.mountPoint = ReadMountPoint(element);
            request.relativePath = ReadRelativePath(element);
            request.includeParentDirectoryInResult = ReadIncludeParentDirectoryInResult(element);
            // Overwrites the struct's default of files and directories with what the message says.
            request.fileFolderTypes = ReadFileFolderTypes(element);
            request.actualFileSystem = ReadActualFileSystem(element);
        });
}

std::string WriteListFileOrDirectoryResponse(const ListFileOrDirectoryResponse& response)
{
    // The entry list codec is shared with the ResolveFileDifference request, so a change to it
    // affects both messages.
    return WriteMessage(Envelope::Response, MessageNames::ListFileOrDirectory, response,
                        [&](Element* message) { WriteFileInformations(response.fileInformations, message); });
}

std::unique_ptr<ListFileOrDirectoryResponse> ReadListFileOrDirectoryResponse(const Element* message)
{
    return ReadMessage<ListFileOrDirectoryResponse>(
        message, [](const Element* element, ListFileOrDirectoryResponse& response) {
            response.fileInformations = ReadFileInformations(element);
        });
}

std::string WriteGetCapacityRequest(const GetCapacityRequest& request)
{
    return WriteMessage(Envelope::Request, MessageNames::GetCapacity, request, [&](Element* message) {
        WriteMountPoint(request.mountPoint, message);
        WriteActualFileSystem(request.actualFileSystem, message);
    });
}

std::unique_ptr<GetCapacityRequest> ReadGetCapacityRequest(const Element* message)
{
    return ReadMessage<GetCapacityRequest>(message, [](const Element* element, GetCapacityRequest& request) {
        request.mountPoint = ReadMountPoint(element);
        request.actualFileSystem = ReadActualFileSystem(element);
    });
}

std::string WriteGetCapacityResponse(const GetCapacityResponse& response)
{
    return WriteMessage(Envelope::Response, MessageNames::GetCapacity, response, [&](Element* message) {
        // Total and free are both 64-bit integers, so the matching writer and reader names are
        // what keeps them apart.
        WriteBytesTotal(response.bytesTotal, message);
        WriteBytesFree(response.bytesFree, message);
    });
}

std::unique_ptr<GetCapacityResponse> ReadGetCapacityResponse(const Element* message)
{
    return ReadMessage<GetCapacityResponse>(message, [](const Element* element, GetCapacityResponse& response) {
        response.bytesTotal = ReadBytesTotal(element);
        response.bytesFree = ReadBytesFree(element);
    });
}

std::string WriteResolveFileDifferenceRequest(const ResolveFileDifferenceRequest& request)
{
    return WriteMessage(Envelope::Request, MessageNames::ResolveFileDifference, request, [&](Element* message) {
        WriteMountPoint(request.mountPoint, message);
        // The order of this list matters, because the response points back into it by position.
        WriteFileInformations(request.fileInformations, message);
    });
}

std::unique_ptr<ResolveFileDifferenceRequest> ReadResolveFileDifferenceRequest(const Element* message)
{
    return ReadMessage<ResolveFileDifferenceRequest>(
        message, [](const Element* element, ResolveFileDifferenceRequest& request) {
            request.mountPoint = ReadMountPoint(element);
            // Keep the entries in the order read, duplicates included: sorting or dropping some
            // before the comparison would shift the positions that the response reports.
            request.fileInformations = ReadFileInformations(element);
        });
}

std::string WriteResolveFileDifferenceResponse(const ResolveFileDifferenceResponse& response)
{
    return WriteMessage(Envelope::Response, MessageNames::ResolveFileDifference, response, [&](Element* message) {
        // Carries numbers alone, without names or paths, so the client must still hold the list it
        // sent to make sense of them.
        WriteFileDifferenceDataList(response.fileDifferenceDataList, message);
    });
}

std::unique_ptr<ResolveFileDifferenceResponse> ReadResolveFileDifferenceResponse(const Element* message)
{
    return ReadMessage<ResolveFileDifferenceResponse>(
        message, [](const Element* element, ResolveFileDifferenceResponse& response) {
            // The reader does not see the request, so whoever uses a position as an index has to
            // compare it with the size of the list that was sent.
            response.fileDifferenceDataList = ReadFileDifferenceDataList(element);
        });
}

} // namespace Veltrane::Core::Common::Rpc::Protocol::Control
