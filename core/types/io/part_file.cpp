/*
 * Adds, finds and removes the ending that marks an unfinished file.
 */
#include "core/types/io/part_file.h"

#include "pal/text/string_utils.h"

#include <utility>

namespace Veltrane::Core::Types::IO::PartFile {

const std::string& GetSuffix()
{
    static const std::string suffix = ".veltrane_part";
    return suffix;
}

bool HasSuffix(const std::string& path) { return Pal::StringUtils::EndsWith(path, GetSuffix()); }

// The temporary copy selects the rvalue overload below; passing path itself would call this
// function again without end.
std::string AddSuffix(const std::string& path) { return AddSuffix(std::string(path)); }

std::string AddSuffix(std::string&& path)
{
    if (!HasSuffix(path))
        path += GetSuffix();
    return std::move(path);
}

std::string RemoveSuffix(const std::string& path)
{
    // Takes off one suffix at most, so a doubled one leaves one behind.
    if (!HasSuffix(path))
        return path;
    return path.substr(0, path.size() - GetSuffix().size());
}

} // namespace Veltrane::Core::Types::IO::PartFile
