#include "core/common/rpc/report_lists.h"

#include "core/common/rpc/field_codecs.h"
#include "core/common/rpc/item_fields.h"
#include "pal/text/peer_text.h"
#include "pal/xml/xml.h"

#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace Veltrane::Core::Common::Rpc {

namespace {

namespace Report = Types::Report;

void WriteItem(const Report::UserReportLogItem& item, tinyxml2::XMLElement* parent)
{
    Pal::Xml::XmlNewElement element(parent, "Item");
    WritePath(item.GetPath(), element.Element());
    Pal::Xml::SetInt64Attribute("type", item.GetType(), element.Element());
    Pal::Xml::SetOptionalInt64Attribute("size", item.GetSize(), element.Element());
    if (item.GetCount())
        Pal::Xml::SetInt64Attribute("count", *item.GetCount(), element.Element());
}

Report::UserReportLogItem ReadItem(const tinyxml2::XMLElement* e)
{
    std::string path = ReadPath(e);
    // The type is taken as text and converted strictly: a text without
    // digits is a conversion error, not a default.
    const std::string type = ReadType(e);
    const long long number = std::stoll(type);
    if (number < 0 || number > std::numeric_limits<std::uint32_t>::max())
        throw std::out_of_range("Item type out of range: " + Pal::PeerText::Cut(type));
    return Report::UserReportLogItem(std::move(path), static_cast<std::uint32_t>(number),
                                     Pal::Xml::GetOptionalInt64Attribute("size", e),
                                     Codecs::ReadOptionalUint32("count", e));
}

void WriteRecord(const Report::UserReportLogRecord& record, tinyxml2::XMLElement* parent)
{
    Pal::Xml::XmlNewElement element(parent, "userReportLogInformation");
    tinyxml2::XMLElement* e = element.Element();
    Pal::Xml::SetStringAttribute("operationDateTime", record.GetOperationDateTime().ToString(), e);
    Pal::Xml::SetStringAttribute("clientHost", record.GetClientHost(), e);
    Pal::Xml::SetStringAttribute("clientUser", record.GetClientUser(), e);
    Pal::Xml::SetInt64Attribute("clientOperation", record.GetClientOperation(), e);
    Pal::Xml::SetUrlEncodedAttributeIfNotEmpty("name", record.GetName(), e);
    if (record.GetStartTime())
        Pal::Xml::SetStringAttribute("startTime", record.GetStartTime()->ToString(), e);
    Pal::Xml::SetOptionalInt64Attribute("duration", record.GetDuration(), e);
    Pal::Xml::SetOptionalInt64Attribute("totalBytes", record.GetTotalBytes(), e);
    Pal::Xml::SetUrlEncodedAttributeIfNotEmpty("fromRelative", record.GetFromRelative(), e);
    Pal::Xml::SetUrlEncodedAttributeIfNotEmpty("toRelative", record.GetToRelative(), e);
    Pal::Xml::SetUrlEncodedAttributeIfNotEmpty("message", record.GetMessage(), e);
    if (!record.GetItems().empty()) {
        Pal::Xml::XmlNewElement items(e, "Items");
        for (const Report::UserReportLogItem& item : record.GetItems())
            WriteItem(item, items.Element());
    }
}

Report::UserReportLogRecord ReadRecord(const tinyxml2::XMLElement* e)
{
    const Pal::Time::DateTimeOffset operationDateTime = Codecs::ReadDateTimeOffset("operationDateTime", e);
    std::string clientHost = Pal::Xml::GetStringAttribute("clientHost", e);
    std::string clientUser = Pal::Xml::GetStringAttribute("clientUser", e);
    const std::uint32_t clientOperation = Codecs::ReadOptionalUint32("clientOperation", e).value_or(0);
    std::string name = Pal::Xml::GetOptionalUrlDecodedAttribute("name", e);
    boost::optional<Pal::Time::DateTimeOffset> startTime;
    if (e->Attribute("startTime") != nullptr)
        startTime = Codecs::ReadDateTimeOffset("startTime", e);
    const boost::optional<std::int64_t> duration = Pal::Xml::GetOptionalInt64Attribute("duration", e);
    const boost::optional<std::int64_t> totalBytes = Pal::Xml::GetOptionalInt64Attribute("totalBytes", e);
    std::string fromRelative = Pal::Xml::GetOptionalUrlDecodedAttribute("fromRelative", e);
    std::string toRelative = Pal::Xml::GetOptionalUrlDecodedAttribute("toRelative", e);
    std::string message = Pal::Xml::GetOptionalUrlDecodedAttribute("message", e);
    std::vector<Report::UserReportLogItem> items;
    if (const tinyxml2::XMLElement* container = e->FirstChildElement("Items"))
        for (const tinyxml2::XMLElement* item : Codecs::Children(container, "Item"))
            items.push_back(ReadItem(item));
    return Report::UserReportLogRecord(operationDateTime, std::move(clientHost), std::move(clientUser),
                                       clientOperation, std::move(name), startTime, duration, totalBytes,
                                       std::move(fromRelative), std::move(toRelative), std::move(message),
                                       std::move(items));
}

} // namespace

void WriteUserReportLogInformations(const std::vector<Report::UserReportLogRecord>& records,
                                    tinyxml2::XMLElement* message)
{
    Pal::Xml::XmlNewElement container(message, "userReportLogInformations");
    for (const Report::UserReportLogRecord& record : records)
        WriteRecord(record, container.Element());
}

std::vector<Report::UserReportLogRecord> ReadUserReportLogInformations(const tinyxml2::XMLElement* message)
{
    const tinyxml2::XMLElement* container = Codecs::RequiredChild(
        message, "userReportLogInformations", "userReportLogInformations tag is missing in response received.");
    std::vector<Report::UserReportLogRecord> records;
    for (const tinyxml2::XMLElement* item : Codecs::Children(container, "userReportLogInformation"))
        records.push_back(ReadRecord(item));
    return records;
}

void WriteServerLogInformations(const std::string& log, tinyxml2::XMLElement* message)
{
    Pal::Xml::XmlNewElement container(message, "serverLogInformations");
    Pal::Xml::XmlNewElement element(container.Element(), "serverLogInformation");
    Pal::Xml::SetStringAttribute("logPayload", log, element.Element());
}

std::string ReadServerLogInformations(const tinyxml2::XMLElement* message)
{
    const tinyxml2::XMLElement* container = Codecs::RequiredChild(
        message, "serverLogInformations", "serverLogInformations tag is missing in response received.");
    const tinyxml2::XMLElement* element = Codecs::RequiredChild(
        container, "serverLogInformation", "serverLogInformation tag is missing in response received.");
    return Pal::Xml::GetStringAttribute("logPayload", element);
}

} // namespace Veltrane::Core::Common::Rpc
