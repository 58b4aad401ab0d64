#pragma once

#include "core/types/io/file_folder_types.h"

#include <cstdint>
#include <string>

#include <tinyxml2.h>

// Attributes of the file-system requests and answers.
namespace Veltrane::Core::Common::Rpc {

// Share-relative paths, "/" as separator; URL-encoded, always written,
// required ("String attribute missing: " and the name).
void WriteRelativePath(const std::string& value, tinyxml2::XMLElement* element);
std::string ReadRelativePath(const tinyxml2::XMLElement* element);
void WriteFromRelative(const std::string& value, tinyxml2::XMLElement* element);
std::string ReadFromRelative(const tinyxml2::XMLElement* element);
void WriteToRelative(const std::string& value, tinyxml2::XMLElement* element);
std::string ReadToRelative(const tinyxml2::XMLElement* element);

// Always written; false when missing or unreadable.
void WriteActualFileSystem(bool value, tinyxml2::XMLElement* element);
bool ReadActualFileSystem(const tinyxml2::XMLElement* element);
void WriteIncludeParentDirectoryInResult(bool value, tinyxml2::XMLElement* element);
bool ReadIncludeParentDirectoryInResult(const tinyxml2::XMLElement* element);

// The bit mask; files and directories (3) when missing or unreadable.
void WriteFileFolderTypes(Types::IO::FileFolderTypes value, tinyxml2::XMLElement* element);
Types::IO::FileFolderTypes ReadFileFolderTypes(const tinyxml2::XMLElement* element);

// Attribute "directoryCreated" of a child element "status". Reading fails
// with "Directory create status element is missing." without the child;
// a missing or unreadable attribute is false.
void WriteDirectoryCreatedStatus(bool value, tinyxml2::XMLElement* element);
bool ReadDirectoryCreatedStatus(const tinyxml2::XMLElement* element);
// Attribute "filesOrDirectoriesRemoved" of a child element "status", which
// reading requires ("Null pointer: status"); the attribute reads as above.
void WriteFilesOrDirectoriesRemovedStatus(bool value, tinyxml2::XMLElement* element);
bool ReadFilesOrDirectoriesRemovedStatus(const tinyxml2::XMLElement* element);

// A share's capacity and free bytes; required.
void WriteBytesTotal(std::int64_t value, tinyxml2::XMLElement* element);
std::int64_t ReadBytesTotal(const tinyxml2::XMLElement* element);
void WriteBytesFree(std::int64_t value, tinyxml2::XMLElement* element);
std::int64_t ReadBytesFree(const tinyxml2::XMLElement* element);

} // namespace Veltrane::Core::Common::Rpc
