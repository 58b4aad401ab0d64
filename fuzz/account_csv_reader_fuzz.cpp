// Fuzzes the account CSV reader and the mapping of the home directories it
// reads, without touching the disk. The input is the file's text.
#include "apps/account-import/account_csv_reader.h"
#include "apps/account-import/home_directory_share.h"
#include "pal/diagnostics/exception.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Veltrane::Applications::Rosterfeed;
    std::vector<ExternalUserRecord> records;
    try {
        records = ParseUserText(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const Pal::RuntimeException&) {
        return 0;
    }
    for (const auto& record : records) {
        if (record.userName.empty() || record.passwordHash.empty() || !record.expiry)
            __builtin_trap();
        try {
            const HomeDirectoryShare home(record.userName, record.homeDirectory, record.lineNumber);
            // A home share never leaves its parent share.
            const std::string path = "/" + home.GetRelativePath() + "/";
            if (home.GetMountPoint().empty() || home.GetMountPoint() == ".." ||
                path.find("/../") != std::string::npos)
                __builtin_trap();
        } catch (const Pal::RuntimeException&) {
        }
    }
    return 0;
}
