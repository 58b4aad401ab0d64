// Fuzzes the transfer client's command line: the option parser on its own
// in both orderings, then the whole options record, and each path argument
// resolved to a share as the commands do it. The input is the argument
// list, one argument per line.
#include "apps/transfer-client/command_line_options.h"
#include "apps/transfer-client/option_parser.h"
#include "apps/transfer-client/path_argument_checks.h"
#include "apps/transfer-client/remote_mount_point.h"
#include "core/types/io/mount_point_data.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace Veltrane::Applications::DornavellCopy;

// Inputs whose cost is only their size: device files that never end, and
// frame ranges of many thousands of names.
bool IsWorthParsing(const std::vector<std::string>& arguments)
{
    for (const auto& word : arguments) {
        if (word.find("/dev") != std::string::npos || word.find("/proc") != std::string::npos ||
            word.find("/sys") != std::string::npos)
            return false;
        std::size_t digits = 0;
        for (char c : word) {
            digits = c >= '0' && c <= '9' ? digits + 1 : 0;
            if (digits > 4)
                return false;
        }
    }
    return true;
}

// Whether a component of the path, split at either slash, is "..": dots
// inside a name ("x..y", "..foo") lead nowhere.
bool LeadsUp(const std::string& path)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find_first_of("/\\", start);
        if (path.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096)
        return 0;
    const std::vector<std::string> arguments = FuzzSupport::ArgumentLines("DornavellCopy", data, size);
    if (!IsWorthParsing(arguments))
        return 0;
    std::ostream discard(nullptr);

    static const std::vector<LongOption> table = {
        {"file", true, 'f'}, {"verbose", false, 'v'}, {"password", true, 300}, {"udp", false, 301}};
    for (const auto ordering : {OptionOrdering::Permute, OptionOrdering::RequireOrder}) {
        std::size_t values = 0;
        const auto operands = ParseOptionList(arguments, table, "?hvrf:l", ordering, discard,
                                              [&](int, const std::string& value) { values += !value.empty(); });
        FuzzSupport::Expect(operands.size() + values <= arguments.size() - 1,
                            "each argument after the program name is an option, a value or an operand, never two");
    }

    CommandLineOptions options;
    try {
        options.Parse(arguments, discard);
    } catch (const std::exception&) {
        // Refusing a command line is the expected outcome for most inputs.
        return 0;
    }

    // A server with named shares, dots and tildes in some, and one whose only
    // share is its root.
    using Veltrane::Core::Types::IO::MountPointData;
    static const std::vector<std::vector<MountPointData>> servers = {
        {MountPointData("Files", "Files", "/srv/files"), MountPointData("Media", "Media", "/srv/media"),
         MountPointData("Media.2024", "Media.2024", "/srv/media.2024"),
         MountPointData("Backup~Old", "Backup~Old", "/srv/backup")},
        {MountPointData("/", "/", "/")},
    };
    for (const auto& shares : servers) {
        for (const auto& argument : options.pathArguments) {
            try {
                CheckRemotePathsInShares(shares, {argument});
                std::string mountPoint;
                std::string relativePath;
                ResolveRemoteMountPoint(argument.GetPath(), shares, &mountPoint, &relativePath);
                FuzzSupport::Expect(!LeadsUp(relativePath) && (relativePath.empty() || relativePath[0] != '/'),
                                    "what the resolver lets through never leaves its share");
            } catch (const std::exception&) {
            }
        }
    }
    return 0;
}
