/*
 * Carries the paths, flags, type mask, status results and byte counts of file-system messages in
 * XML attributes. A writer and its reader are tied together only by the attribute name spelled out
 * in both, so the two must be changed together. The two status results go through WriteStatus and
 * ReadStatus into a child element "status"; the other values sit directly on the element passed
 * in. On reading, flags and the mask fall back to a default, while paths and byte counts have
 * none.
 */
#include "core/common/rpc/file_system_fields.h"

#include "core/common/rpc/field_codecs.h"
#include "pal/diagnostics/exception.h"
#include "pal/xml/xml.h"

namespace Veltrane::Core::Common::Rpc {

namespace {

// element is the parent here, whereas ReadStatus takes the "status" child itself. Each call opens
// a new child, so two results written under one parent would not share one status element.
void WriteStatus(const char* name, bool value, tinyxml2::XMLElement* element)
{
    Pal::ThrowIfNull(element, "XML element cannot be null");
    Pal::Xml::XmlNewElement status(element, "status");
    Pal::Xml::SetBoolAttribute(name, value, status.Element());
}

bool ReadStatus(const char* name, const tinyxml2::XMLElement* status)
{
    // A missing attribute and one that says false give the same result, so a caller cannot tell
    // them apart.
    return Pal::Xml::GetOptionalBoolAttribute(name, status).value_or(false);
}

} // namespace

void WriteRelativePath(const std::string& value, tinyxml2::XMLElement* element)
{
    // Encoding keeps the round trip exact: a folder literally named "a%20b", written as plain
    // text, would be decoded to "a b".
    Pal::Xml::SetUrlEncodedAttribute("relativePath", value, element);
}

std::string ReadRelativePath(const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetUrlDecodedAttribute("relativePath", element);
}

void WriteFromRelative(const std::string& value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetUrlEncodedAttribute("fromRelative", value, element);
}

std::string ReadFromRelative(const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetUrlDecodedAttribute("fromRelative", element);
}

void WriteToRelative(const std::string& value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetUrlEncodedAttribute("toRelative", value, element);
}

std::string ReadToRelative(const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetUrlDecodedAttribute("toRelative", element);
}

void WriteActualFileSystem(bool value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetBoolAttribute("actualFileSystem", value, element);
}

bool ReadActualFileSystem(const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetOptionalBoolAttribute("actualFileSystem", element).value_or(false);
}

void WriteIncludeParentDirectoryInResult(bool value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetBoolAttribute("includeParentDirectoryInResult", value, element);
}

bool ReadIncludeParentDirectoryInResult(const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetOptionalBoolAttribute("includeParentDirectoryInResult", element).value_or(false);
}

void WriteFileFolderTypes(Types::IO::FileFolderTypes value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetInt32Attribute("fileFolderTypes", value, element);
}

Types::IO::FileFolderTypes ReadFileFolderTypes(const tinyxml2::XMLElement* element)
{
    // The default steps in only when no number was read: a stored 0 stays 0 and does not become 3.
    // Unknown bits are not filtered out here.
    return Pal::Xml::GetOptionalInt32Attribute("fileFolderTypes", element)
        .value_or(Types::IO::FileFolderType::FilesAndDirectories);
}

void WriteDirectoryCreatedStatus(bool value, tinyxml2::XMLElement* element)
{
    WriteStatus("directoryCreated", value, element);
}

bool ReadDirectoryCreatedStatus(const tinyxml2::XMLElement* element)
{
    // This lookup takes its failure text as an argument; the removal reader below uses the general
    // one and fails with another text, so the two are not interchangeable.
    return ReadStatus("directoryCreated",
                      Codecs::RequiredChild(element, "status", "Directory create status element is missing."));
}

void WriteFilesOrDirectoriesRemovedStatus(bool value, tinyxml2::XMLElement* element)
{
    WriteStatus("filesOrDirectoriesRemoved", value, element);
}

bool ReadFilesOrDirectoriesRemovedStatus(const tinyxml2::XMLElement* element)
{
    return ReadStatus("filesOrDirectoriesRemoved", Pal::Xml::GetRequiredChildElement(element, "status"));
}

void WriteBytesTotal(std::int64_t value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetInt64Attribute("bytesTotal", value, element);
}

std::int64_t ReadBytesTotal(const tinyxml2::XMLElement* element)
{
    // 32 bits would be too few from 2 GiB on: a 4 TiB share has 4398046511104 bytes, past the
    // limit of 2147483647.
    return Pal::Xml::GetInt64Attribute("bytesTotal", element);
}

void WriteBytesFree(std::int64_t value, tinyxml2::XMLElement* element)
{
    Pal::Xml::SetInt64Attribute("bytesFree", value, element);
}

std::int64_t ReadBytesFree(const tinyxml2::XMLElement* element)
{
    return Pal::Xml::GetInt64Attribute("bytesFree", element);
}

} // namespace Veltrane::Core::Common::Rpc
