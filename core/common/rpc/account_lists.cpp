/*
 * Hands account lists to the shared account XML code in its message form, so the layout of an
 * account is decided there and not here.
 */
#include "core/common/rpc/account_lists.h"

#include "core/common/rpc/field_codecs.h"
#include "core/common/user/user_account_xml.h"

namespace Veltrane::Core::Common::Rpc {

void WriteUserAccountDatas(const std::vector<User::UserAccountData>& accounts, tinyxml2::XMLElement* message)
{
    User::WriteUserAccountDataXml(accounts, message, User::GetUserAccountDataVersion(),
                                  User::UserAccountSerializationOption::Message);
}

std::vector<User::UserAccountData> ReadUserAccountDatas(const tinyxml2::XMLElement* message)
{
    const tinyxml2::XMLElement* container = Codecs::FindChild(message, "userAccountDatas");
    // Only a message without the container ends here; a null message has already failed inside
    // FindChild.
    if (container == nullptr)
        return {};
    return User::ReadUserAccountDataXml(container, User::UserAccountSerializationOption::Message);
}

} // namespace Veltrane::Core::Common::Rpc
