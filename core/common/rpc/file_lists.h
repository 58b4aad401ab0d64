#pragma once

#include "core/types/io/relative_file_information.h"
#include "core/types/io/resume_data.h"

#include <cstdint>
#include <string>
#include <vector>

#include <tinyxml2.h>

// File lists of the transfer and file-system messages. Each list is a
// container element holding one item element per entry; writers always
// write the container, readers take the items that are its children (other
// elements between them are skipped). The container names can be given for
// lists that travel under another name.
namespace Veltrane::Core::Common::Rpc {

// "fileInformations" of "fileData" items: name (the relative path,
// URL-encoded), isDirectory, permissions, size and lastModifiedTime (whole
// seconds since 1970-01-01T00:00:00 UTC). Reading requires the container
// ("File information list missing from response"), name, size (not
// negative) and lastModifiedTime (not before 1970: "Invalid state.").
void WriteFileInformations(const std::vector<Types::IO::RelativeFileInformation>& files,
                           tinyxml2::XMLElement* parent, const char* containerName = "fileInformations");
std::vector<Types::IO::RelativeFileInformation> ReadFileInformations(const tinyxml2::XMLElement* parent,
                                                                     const char* containerName = "fileInformations");
// One "fileData" item.
void WriteFileData(const Types::IO::RelativeFileInformation& file, tinyxml2::XMLElement* parent);
Types::IO::RelativeFileInformation ReadFileData(const tinyxml2::XMLElement* item);

// The same container holding "path" items whose URL-encoded "name" is a
// relative path: the files a download asks for. Reading requires the
// container ("Paths missing from response") and each name.
void WriteFileInformationPaths(const std::vector<std::string>& paths, tinyxml2::XMLElement* parent,
                               const char* containerName = "fileInformations");
std::vector<std::string> ReadFileInformationPaths(const tinyxml2::XMLElement* parent,
                                                  const char* containerName = "fileInformations");
// An element of the given name whose only attribute is the URL-encoded
// "name".
void WritePathTag(const char* elementName, const std::string& path, tinyxml2::XMLElement* parent);
std::string ReadPathTag(const tinyxml2::XMLElement* pathTag);

// "resumeDataList" of "resumeData" items: index (0 when missing) and
// resumeOffset (required, not negative). Reading requires the container
// ("File information list  missing from response").
void WriteResumeDataList(const std::vector<Types::IO::ResumeData>& list, tinyxml2::XMLElement* parent,
                         const char* containerName = "resumeDataList");
std::vector<Types::IO::ResumeData> ReadResumeDataList(const tinyxml2::XMLElement* parent,
                                                      const char* containerName = "resumeDataList");

// "fileDifferenceDataList" of "fileDifferenceData" items, each the index
// (0 when missing) of a file that differs. Reading requires the container
// ("File information list missing from response").
void WriteFileDifferenceDataList(const std::vector<std::int32_t>& indexes, tinyxml2::XMLElement* parent,
                                 const char* containerName = "fileDifferenceDataList");
std::vector<std::int32_t> ReadFileDifferenceDataList(const tinyxml2::XMLElement* parent,
                                                     const char* containerName = "fileDifferenceDataList");

// "relativePaths" of "relativePath" items with the URL-encoded "value".
// Reading requires the container ("Null pointer: relativePathsTag missing
// from response") and each value.
void WriteRelativePaths(const std::vector<std::string>& paths, tinyxml2::XMLElement* parent);
std::vector<std::string> ReadRelativePaths(const tinyxml2::XMLElement* parent);

} // namespace Veltrane::Core::Common::Rpc
