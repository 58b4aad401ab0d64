#pragma once

#include "core/common/rpc/version.h"
#include "core/common/user/user_account_data.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tinyxml2 {
class XMLElement;
}

namespace Veltrane::Core::Common::User {

// Which form of the account element: the stored one (a file) or the one
// inside control-channel messages. They differ in the name of the home
// folder attribute of old documents.
enum class UserAccountSerializationOption : std::int32_t {
    Storage = 0,
    Message = 1,
};

// The format version of account elements this system writes: 1.1.
const Rpc::MajorMinorVersion& GetUserAccountDataVersion();

// Appends one `userAccountDatas` element with one `userAccountData` per
// account. Fails with "Unsupported user account serialization option" for
// an option other than the two, once there is an account to write.
void WriteUserAccountDataXml(const std::vector<UserAccountData>& accounts, tinyxml2::XMLElement* parent,
                             const Rpc::MajorMinorVersion& dataVersion, UserAccountSerializationOption option);
// Every `userAccountData` element below the element, in document order;
// version 1.0 elements (and those without a version) are read in their old
// form. A failure discards the whole list.
std::vector<UserAccountData> ReadUserAccountDataXml(const tinyxml2::XMLElement* element,
                                                    UserAccountSerializationOption option);

// The stored document: `data` with version "1.1" around the accounts. The
// file holds password digests: it is created 0600 and replaced atomically
// through a temporary file in the same folder.
void WriteUserAccountDatasXml(const std::vector<UserAccountData>& accounts, const std::string& path);
// Fails with "Data XML node not found" without a top-level `data` element
// and with "Invalid XML configuration version, only supporting version 1."
// when its version's major number is not 1; the failures of loading pass
// through.
std::vector<UserAccountData> ReadUserAccountDatasXml(const std::string& path);

} // namespace Veltrane::Core::Common::User
