// The stored user account file, which a host hands the server and an
// administrator may edit: any file gives accounts or a clean failure, and
// accounts once saved read back as they were saved. (The first save may
// normalise: old elements take the new form, and texts show dates from the
// year 3000 on as the last second of 3000.)

#include "core/common/user/user_account_xml.h"
#include "fuzz/fuzz_support.h"

#include <exception>

namespace {

using Veltrane::Core::Common::User::UserAccountData;

std::vector<UserAccountData> SavedAndRead(const std::vector<UserAccountData>& accounts)
{
    const std::string copy = FuzzSupport::WriteInputFile("copy.xml", "");
    Veltrane::Core::Common::User::WriteUserAccountDatasXml(accounts, copy);
    return Veltrane::Core::Common::User::ReadUserAccountDatasXml(copy);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<UserAccountData> accounts;
    try {
        accounts = Veltrane::Core::Common::User::ReadUserAccountDatasXml(
            FuzzSupport::WriteInputFile("users.xml", FuzzSupport::AsText(data, size)));
    } catch (const std::exception&) {
        return 0;
    }
    const std::vector<UserAccountData> saved = SavedAndRead(accounts);
    FuzzSupport::Expect(SavedAndRead(saved) == saved, "saved accounts read back as they were saved");
    return 0;
}
