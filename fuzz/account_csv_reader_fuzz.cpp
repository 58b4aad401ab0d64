// Fuzzes the account CSV reader and the mapping of the home directories it
// reads, without touching the disk. The input is the file's text.
#include "apps/account-import/account_csv_reader.h"
#include "apps/account-import/home_directory_share.h"
#include "core/common/user/account_name.h"
#include "core/types/io/storable_name.h"
#include "fuzz_support.h"
#include "pal/diagnostics/exception.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A text refused with Pal::RuntimeException is a valid outcome and ends the run; an exception of
// another type escapes and is reported by the fuzzer as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Veltrane::Applications::Rosterfeed;
    std::vector<ExternalUserRecord> records;
    try {
        records = ParseUserText(FuzzSupport::AsText(data, size));
    } catch (const Pal::RuntimeException&) {
        return 0;
    }
    for (const auto& record : records) {
        FuzzSupport::Expect(!record.userName.empty() && !record.passwordHash.empty() && record.expiry,
                            "every record has its name, password digest and expiry");
        FuzzSupport::Expect(Veltrane::Core::Common::User::FindAccountNameFault(record.userName).empty(),
                            "every record's name is one the server's logins take");
        // A home directory may be refused too: that skips only this record's share checks, and the
        // next record is still examined.
        try {
            const HomeDirectoryShare home(record.userName, record.homeDirectory, record.lineNumber);
            // The added slashes let one search find ".." as a whole component anywhere: "a/.."
            // becomes "/a/../" and is caught, while "x..y" becomes "/x..y/" and passes.
            const std::string path = "/" + home.GetRelativePath() + "/";
            FuzzSupport::Expect(!home.GetMountPoint().empty() && home.GetMountPoint() != ".." &&
                                    path.find("/../") == std::string::npos,
                                "a home share never leaves its parent share");
            // Carries the result out of the inner try, so that an unstorable name becomes a failed
            // expectation and not one more accepted refusal.
            bool storable = true;
            try {
                Veltrane::Core::Types::IO::CheckStorableName(home.GetRelativePath());
            } catch (const Veltrane::Core::Types::IO::UnstorableNameException&) {
                storable = false;
            }
            FuzzSupport::Expect(storable, "a home folder is one the server can list and send");
        } catch (const Pal::RuntimeException&) {
        }
    }
    return 0;
}
