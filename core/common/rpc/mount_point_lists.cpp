/*
 * Writes and reads three kinds of share lists, each as a container element with one child element
 * per entry. Names and full mount point records use the same "mountPoints" container and
 * "mountPoint" items, so MountPointItems serves both readers, and the name reader also accepts a
 * list of full records. Informations have a container of their own and one more level: each item
 * wraps a "mountPoint" child that holds the attributes. A failure in one item ends the whole read,
 * and no partial list is returned.
 */
#include "core/common/rpc/mount_point_lists.h"

#include "core/common/rpc/field_codecs.h"
#include "core/common/rpc/item_fields.h"
#include "core/common/rpc/transfer_fields.h"
#include "pal/text/text_encoding.h"
#include "pal/xml/xml.h"

#include <utility>

namespace Veltrane::Core::Common::Rpc {

namespace {

std::vector<const tinyxml2::XMLElement*> MountPointItems(const tinyxml2::XMLElement* parent)
{
    return Pal::Xml::CollectElements(Pal::Xml::GetRequiredChildElement(parent, "mountPoints"), "mountPoint");
}

// displayName is expected already decoded and is returned as it is; a second decoding would turn a
// literal "%25" into "%". Only an absent attribute leads to it, as an empty one is decoded like
// any other text.
std::string OrDisplayName(const char* name, const tinyxml2::XMLElement* item, const std::string& displayName)
{
    const char* text = item->Attribute(name);
    return text == nullptr ? displayName : UrlDecode(text);
}

} // namespace

void WriteMountPointNames(const std::vector<std::string>& names, tinyxml2::XMLElement* parent)
{
    // Opened before the loop, so an empty vector still leaves an empty container. The readers
    // require the container and would refuse a message without it.
    Pal::Xml::XmlNewElement container(parent, "mountPoints");
    for (const std::string& name : names)
        WriteMountPoint(name, container.Element());
}

std::vector<std::string> ReadMountPointNames(const tinyxml2::XMLElement* parent)
{
    std::vector<std::string> names;
    for (const tinyxml2::XMLElement* item : MountPointItems(parent))
        names.push_back(ReadDisplayName(item));
    return names;
}

void WriteMountPoints(const std::vector<Types::IO::MountPointData>& mountPoints, tinyxml2::XMLElement* parent)
{
    Pal::Xml::XmlNewElement container(parent, "mountPoints");
    for (const Types::IO::MountPointData& mountPoint : mountPoints) {
        Pal::Xml::XmlNewElement item(container.Element(), "mountPoint");
        WriteDisplayName(mountPoint.GetDisplayName(), item.Element());
        Pal::Xml::SetUrlEncodedAttribute("rootName", mountPoint.GetRootName(), item.Element());
        Pal::Xml::SetUrlEncodedAttribute("fullPath", mountPoint.GetFullPath(), item.Element());
    }
}

std::vector<Types::IO::MountPointData> ReadMountPoints(const tinyxml2::XMLElement* parent)
{
    std::vector<Types::IO::MountPointData> mountPoints;
    for (const tinyxml2::XMLElement* item : MountPointItems(parent)) {
        // Read first because it stands in for the other two. An item with displayName "Data" and
        // rootName "Vol1" but no fullPath gives "Data", "Vol1" and "Data".
        std::string displayName = ReadDisplayName(item);
        std::string rootName = OrDisplayName("rootName", item, displayName);
        std::string fullPath = OrDisplayName("fullPath", item, displayName);
        // OrDisplayName returned strings of their own, so moving displayName away does not disturb
        // the two that were filled from it.
        mountPoints.emplace_back(std::move(displayName), std::move(rootName), std::move(fullPath));
    }
    return mountPoints;
}

void WriteMountPointInformations(const std::vector<Types::IO::MountPointInformation>& shares,
                                 tinyxml2::XMLElement* parent)
{
    Pal::Xml::XmlNewElement container(parent, "mountPointInformations");
    for (const Types::IO::MountPointInformation& share : shares) {
        Pal::Xml::XmlNewElement item(container.Element(), "mountPointInformation");
        WriteMountPointInformationItem(share, item.Element());
    }
}

std::vector<Types::IO::MountPointInformation> ReadMountPointInformations(const tinyxml2::XMLElement* parent)
{
    const tinyxml2::XMLElement* container = Pal::Xml::GetRequiredChildElement(parent, "mountPointInformations");
    std::vector<Types::IO::MountPointInformation> shares;
    for (const tinyxml2::XMLElement* item : Codecs::Children(container, "mountPointInformation"))
        shares.push_back(ReadMountPointInformationItem(item));
    return shares;
}

// item is the "mountPointInformation" element, which gets no attributes itself; the "mountPoint"
// child that carries them is added here, and the reader below steps down the same level.
void WriteMountPointInformationItem(const Types::IO::MountPointInformation& share, tinyxml2::XMLElement* item)
{
    Pal::Xml::XmlNewElement mountPoint(item, "mountPoint");
    tinyxml2::XMLElement* e = mountPoint.Element();
    WriteDisplayName(share.GetDisplayName(), e);
    WriteType(share.GetType(), e);
    Pal::Xml::SetUrlEncodedAttribute("physicalRootPath", share.GetPhysicalRootPath(), e);
    Pal::Xml::SetBoolAttribute("isBuffered", share.IsBuffered(), e);
}

Types::IO::MountPointInformation ReadMountPointInformationItem(const tinyxml2::XMLElement* item)
{
    const tinyxml2::XMLElement* e = Pal::Xml::GetRequiredChildElement(item, "mountPoint");
    std::string displayName = ReadDisplayName(e);
    std::string type = ReadType(e);
    std::string physicalRootPath = Codecs::UrlDecodedAttribute("physicalRootPath", e);
    const bool isBuffered = Pal::Xml::GetBoolAttribute("isBuffered", e);
    // The constructor takes the path second and the type last, unlike the order of reading. Three
    // of the arguments are strings, so a swapped pair would still compile.
    return Types::IO::MountPointInformation(std::move(displayName), std::move(physicalRootPath), isBuffered,
                                            std::move(type));
}

} // namespace Veltrane::Core::Common::Rpc
