/*
 * Defines the data of the administration messages as plain structs over MessageHeader, and
 * declares the functions that turn them into text and back. A Write function returns the message
 * as a string; a Read function takes a parsed element and returns a new struct owned by the
 * caller. Reading and writing a setting use separate types, even where the data is alike.
 */
#pragma once

#include "core/common/rpc/protocol/control/message_header.h"
#include "core/common/user/user_account_data.h"
#include "core/types/configuration/advanced_information_record.h"
#include "core/types/configuration/connection_configuration.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml2.h>

// The administrators' messages about the server's connection preferences
// (getAdvancedInformation, setAdvancedInformation) and its user accounts
// (getUserAccountData, setUserAccountData). Four codecs per message.
namespace Veltrane::Core::Common::Rpc::Protocol::Control {

// Adds nothing to the header; having a type of its own lets the compiler tell the messages apart.
struct GetAdvancedInformationRequest : MessageHeader {};

// Move-only, as its record is.
struct GetAdvancedInformationResponse : MessageHeader {
    Types::Configuration::AdvancedInformationRecord advancedInformation;
};

// Holds the connection configuration, not the record that the get response brings, so a client
// cannot send that record back as it is.
struct SetAdvancedInformationRequest : MessageHeader {
    Types::Configuration::ConnectionConfiguration connectionConfiguration;
};
struct SetAdvancedInformationResponse : MessageHeader {};

struct GetUserAccountDataRequest : MessageHeader {};

// The accounts carry their password digests: secrets.
struct GetUserAccountDataResponse : MessageHeader {
    std::vector<User::UserAccountData> userAccountDatas;
};

// replaceAll has three states. Testing the optional itself asks whether a value is present, so an
// explicit false also passes such a test; look at the contained value before replacing accounts.
struct SetUserAccountDataRequest : MessageHeader {
    std::vector<User::UserAccountData> userAccountDatas;
    // Whether the list replaces every account; none when the sender did
    // not say.
    boost::optional<bool> replaceAll;
};

struct SetUserAccountDataResponse : MessageHeader {
    std::int32_t dataVersion = 0;
    // The shares the session may use now.
    std::vector<std::string> mountPointNames;
};

std::string WriteGetAdvancedInformationRequest(const GetAdvancedInformationRequest& request);
std::unique_ptr<GetAdvancedInformationRequest> ReadGetAdvancedInformationRequest(const tinyxml2::XMLElement* message);
std::string WriteGetAdvancedInformationResponse(const GetAdvancedInformationResponse& response);
// The struct holds a move-only record and cannot be copied, so pass the unique_ptr on or move the
// record out of it.
std::unique_ptr<GetAdvancedInformationResponse> ReadGetAdvancedInformationResponse(
    const tinyxml2::XMLElement* message);

std::string WriteSetAdvancedInformationRequest(const SetAdvancedInformationRequest& request);
std::unique_ptr<SetAdvancedInformationRequest> ReadSetAdvancedInformationRequest(const tinyxml2::XMLElement* message);
std::string WriteSetAdvancedInformationResponse(const SetAdvancedInformationResponse& response);
std::unique_ptr<SetAdvancedInformationResponse> ReadSetAdvancedInformationResponse(
    const tinyxml2::XMLElement* message);

std::string WriteGetUserAccountDataRequest(const GetUserAccountDataRequest& request);
std::unique_ptr<GetUserAccountDataRequest> ReadGetUserAccountDataRequest(const tinyxml2::XMLElement* message);
std::string WriteGetUserAccountDataResponse(const GetUserAccountDataResponse& response);
std::unique_ptr<GetUserAccountDataResponse> ReadGetUserAccountDataResponse(const tinyxml2::XMLElement* message);

std::string WriteSetUserAccountDataRequest(const SetUserAccountDataRequest& request);
// The returned replaceAll may be empty, so check for a value before reading it.
std::unique_ptr<SetUserAccountDataRequest> ReadSetUserAccountDataRequest(const tinyxml2::XMLElement* message);
std::string WriteSetUserAccountDataResponse(const SetUserAccountDataResponse& response);
std::unique_ptr<SetUserAccountDataResponse> ReadSetUserAccountDataResponse(const tinyxml2::XMLElement* message);

} // namespace Veltrane::Core::Common::Rpc::Protocol::Control
