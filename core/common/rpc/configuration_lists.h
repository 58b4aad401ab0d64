#pragma once

#include "core/types/configuration/advanced_information_record.h"
#include "core/types/configuration/connection_configuration.h"
#include "core/types/network/upload_download_limits.h"

#include <tinyxml2.h>

// Connection preferences and bandwidth limits as child elements of a
// message element.
namespace Veltrane::Core::Common::Rpc {

// "advancedInformation" holding "connectionConfiguration". The reader takes
// the first "advancedInformation" anywhere below the element ("Null
// pointer: advancedInformation" without one) and requires its
// "connectionConfiguration" child.
void WriteAdvancedInformation(const Types::Configuration::AdvancedInformationRecord& record,
                              tinyxml2::XMLElement* message);
Types::Configuration::AdvancedInformationRecord ReadAdvancedInformation(const tinyxml2::XMLElement* message);

// "connectionConfiguration" right under the element, with
// "preferredChannelType" when one is set; reading requires the element.
void WriteConnectionConfiguration(const Types::Configuration::ConnectionConfiguration& configuration,
                                  tinyxml2::XMLElement* message);
Types::Configuration::ConnectionConfiguration ReadConnectionConfiguration(const tinyxml2::XMLElement* message);

// "upLoadDownloadLimits" as the limits element writes and reads it.
void WriteUpLoadDownloadLimits(const Types::Network::UploadDownloadLimits& limits, tinyxml2::XMLElement* message);
Types::Network::UploadDownloadLimits ReadUpLoadDownloadLimits(const tinyxml2::XMLElement* message);

} // namespace Veltrane::Core::Common::Rpc
