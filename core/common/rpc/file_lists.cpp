/*
 * Converts the file lists of transfer and file-system messages between vectors and XML. The lists
 * share one pattern: the writer opens a container and adds one element per entry, and the reader
 * finds the container, walks its matching children with Codecs::Children and appends in document
 * order. That order has to be kept, since difference entries refer to files by index. An empty
 * vector still yields a container, so readers can treat a missing container as a failure and an
 * empty one as an empty list. An exception from one item ends the whole read, with no partial list
 * returned.
 */
#include "core/common/rpc/file_lists.h"

#include "core/common/rpc/field_codecs.h"
#include "pal/diagnostics/exception.h"
#include "pal/xml/xml.h"

#include <utility>

namespace Veltrane::Core::Common::Rpc {

void WriteFileInformations(const std::vector<Types::IO::RelativeFileInformation>& files,
                           tinyxml2::XMLElement* parent, const char* containerName)
{
    Pal::Xml::XmlNewElement container(parent, containerName);
    for (const Types::IO::RelativeFileInformation& file : files)
        WriteFileData(file, container.Element());
}

std::vector<Types::IO::RelativeFileInformation> ReadFileInformations(const tinyxml2::XMLElement* parent,
                                                                     const char* containerName)
{
    const tinyxml2::XMLElement* container =
        Codecs::RequiredChild(parent, containerName, "File information list missing from response");
    std::vector<Types::IO::RelativeFileInformation> files;
    for (const tinyxml2::XMLElement* item : Codecs::Children(container, "fileData"))
        files.push_back(ReadFileData(item));
    return files;
}

void WriteFileData(const Types::IO::RelativeFileInformation& file, tinyxml2::XMLElement* parent)
{
    Pal::Xml::XmlNewElement item(parent, "fileData");
    tinyxml2::XMLElement* e = item.Element();
    Pal::Xml::SetUrlEncodedAttribute("name", file.GetPath(), e);
    Pal::Xml::SetBoolAttribute("isDirectory", file.IsDirectory(), e);
    // The reader takes permissions as an unsigned 32-bit number; the 64-bit setter has room for
    // values above 2147483647, which a signed 32-bit one has not.
    Pal::Xml::SetInt64Attribute("permissions", file.GetPermissions(), e);
    Pal::Xml::SetInt64Attribute("size", file.GetSize(), e);
    // A fraction of a second is lost here, so a time read back can differ slightly from the one
    // the sender holds.
    Pal::Xml::SetInt64Attribute("lastModifiedTime", file.GetLastWriteTime().WholeSeconds(), e);
}

Types::IO::RelativeFileInformation ReadFileData(const tinyxml2::XMLElement* item)
{
    std::string path = Pal::Xml::GetUrlDecodedAttribute("name", item);
    // A missing isDirectory or permissions falls back to a non-directory with permissions 0,
    // whereas name, size and lastModifiedTime have no fallback.
    const bool isDirectory = Pal::Xml::GetOptionalBoolAttribute("isDirectory", item).value_or(false);
    const std::uint32_t permissions = Codecs::ReadOptionalUint32("permissions", item).value_or(0);
    const std::int64_t size = Pal::Xml::GetInt64Attribute("size", item);
    const std::int64_t seconds = Pal::Xml::GetInt64Attribute("lastModifiedTime", item);
    const auto lastWriteTime = Pal::Time::UtcDateTime::FromWholeSeconds(seconds);
    // The constructor refuses a negative size, naming the path.
    return Types::IO::RelativeFileInformation(std::move(path), size, permissions, lastWriteTime, isDirectory);
}

void WriteFileInformationPaths(const std::vector<std::string>& paths, tinyxml2::XMLElement* parent,
                               const char* containerName)
{
    Pal::Xml::XmlNewElement container(parent, containerName);
    for (const std::string& path : paths)
        WritePathTag("path", path, container.Element());
}

std::vector<std::string> ReadFileInformationPaths(const tinyxml2::XMLElement* parent, const char* containerName)
{
    // The default container name is the one ReadFileInformations uses, but the items differ: given
    // a container of fileData items, this returns an empty vector and no failure, because no child
    // is named path.
    const tinyxml2::XMLElement* container = Codecs::RequiredChild(parent, containerName, "Paths missing from response");
    std::vector<std::string> paths;
    for (const tinyxml2::XMLElement* item : Codecs::Children(container, "path"))
        paths.push_back(ReadPathTag(item));
    return paths;
}

void WritePathTag(const char* elementName, const std::string& path, tinyxml2::XMLElement* parent)
{
    // The attribute name is fixed here and in ReadPathTag, while the element name is the caller's
    // choice. ReadPathTag does not check which element it is given.
    Codecs::WriteUrlEncodedChild(elementName, "name", path, parent);
}

std::string ReadPathTag(const tinyxml2::XMLElement* pathTag)
{
    return Pal::Xml::GetUrlDecodedAttribute("name", pathTag);
}

void WriteResumeDataList(const std::vector<Types::IO::ResumeData>& list, tinyxml2::XMLElement* parent,
                         const char* containerName)
{
    Pal::Xml::XmlNewElement container(parent, containerName);
    for (const Types::IO::ResumeData& resume : list) {
        // The helper lives for one pass of the loop, so each entry gets its own element under the
        // container.
        Pal::Xml::XmlNewElement item(container.Element(), "resumeData");
        Pal::Xml::SetInt32Attribute("index", resume.index, item.Element());
        Pal::Xml::SetInt64Attribute("resumeOffset", resume.resumeOffset, item.Element());
    }
}

std::vector<Types::IO::ResumeData> ReadResumeDataList(const tinyxml2::XMLElement* parent, const char* containerName)
{
    const tinyxml2::XMLElement* container =
        Codecs::RequiredChild(parent, containerName, "File information list  missing from response");
    std::vector<Types::IO::ResumeData> list;
    for (const tinyxml2::XMLElement* item : Codecs::Children(container, "resumeData")) {
        // After this, a missing index and an explicit 0 look the same.
        const std::int32_t index = Pal::Xml::GetOptionalInt32Attribute("index", item).value_or(0);
        const std::int64_t offset = Pal::Xml::GetInt64Attribute("resumeOffset", item);
        // The upper bound, the file's size, is checked where the offsets
        // meet their file list.
        Codecs::CheckNotNegative("resumeOffset", offset);
        // Entries are kept as they come, in document order; repeated indexes stay repeated.
        list.emplace_back(index, offset);
    }
    return list;
}

void WriteFileDifferenceDataList(const std::vector<std::int32_t>& indexes, tinyxml2::XMLElement* parent,
                                 const char* containerName)
{
    Pal::Xml::XmlNewElement container(parent, containerName);
    for (const std::int32_t index : indexes) {
        Pal::Xml::XmlNewElement item(container.Element(), "fileDifferenceData");
        Pal::Xml::SetInt32Attribute("index", index, item.Element());
    }
}

std::vector<std::int32_t> ReadFileDifferenceDataList(const tinyxml2::XMLElement* parent, const char* containerName)
{
    const tinyxml2::XMLElement* container =
        Codecs::RequiredChild(parent, containerName, "File information list missing from response");
    std::vector<std::int32_t> indexes;
    // The file list these indexes refer to is not available here, so no upper bound is applied; a
    // caller has to check an index before using it as a subscript.
    for (const tinyxml2::XMLElement* item : Codecs::Children(container, "fileDifferenceData"))
        indexes.push_back(Pal::Xml::GetOptionalInt32Attribute("index", item).value_or(0));
    return indexes;
}

void WriteRelativePaths(const std::vector<std::string>& paths, tinyxml2::XMLElement* parent)
{
    Pal::Xml::XmlNewElement container(parent, "relativePaths");
    // The path travels in the attribute value, not in name as for path items, so ReadPathTag does
    // not fit these elements.
    for (const std::string& path : paths)
        Codecs::WriteUrlEncodedChild("relativePath", "value", path, container.Element());
}

std::vector<std::string> ReadRelativePaths(const tinyxml2::XMLElement* parent)
{
    // FindChild with ThrowIfNull gives the failure its "Null pointer: " prefix; a switch to
    // RequiredChild would change the text callers see.
    const tinyxml2::XMLElement* container = Codecs::FindChild(parent, "relativePaths");
    Pal::ThrowIfNull(container, "relativePathsTag missing from response");
    std::vector<std::string> paths;
    for (const tinyxml2::XMLElement* item : Codecs::Children(container, "relativePath"))
        paths.push_back(Pal::Xml::GetUrlDecodedAttribute("value", item));
    return paths;
}

} // namespace Veltrane::Core::Common::Rpc
