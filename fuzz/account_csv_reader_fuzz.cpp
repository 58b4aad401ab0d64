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
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            lines.emplace_back();
        else
            lines.back().push_back(static_cast<char>(data[i]));
    }
    std::vector<ExternalUserRecord> records;
    try {
        records = ParseUserLines(lines);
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
