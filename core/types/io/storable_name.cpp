#include "core/types/io/storable_name.h"

#include "core/types/io/part_file.h"
#include "pal/io/path.h"
#include "pal/text/peer_text.h"

#include <iomanip>
#include <utility>
#include <vector>

namespace Veltrane::Core::Types::IO {

namespace {

// The longest name, in bytes, of the file systems a share lies on.
constexpr std::size_t LongestName = 255;

// The path as a failure shows it: as it is when it is plain text, else
// with its bytes escaped, so that no message carries what is not text.
std::string Displayed(const std::string& relativePath)
{
    if (Pal::IO::Path::FindNameFault(relativePath) == Pal::IO::Path::NameFault::None &&
        relativePath.find('\x7f') == std::string::npos)
        return Pal::PeerText::Cut(relativePath);
    return Pal::PeerText::Cut(Pal::IO::Path::EscapeBytes(relativePath));
}

[[noreturn]] void Refuse(const std::string& relativePath, const std::string& reason)
{
    auto m = Pal::MessageStream();
    m << "Cannot store " << std::quoted(Displayed(relativePath), '"', '&') << ": " << reason;
    throw UnstorableNameException(m.str());
}

void CheckName(const std::string& relativePath, const std::string& name, bool last)
{
    switch (Pal::IO::Path::FindNameFault(name)) {
    case Pal::IO::Path::NameFault::InvalidCharacters:
        Refuse(relativePath, "a name may not hold '\"', '<', '>' or '|'");
    case Pal::IO::Path::NameFault::NotUtf8:
        Refuse(relativePath, "a name must be valid UTF-8");
    case Pal::IO::Path::NameFault::None:
        break;
    }
    if (PartFile::HasSuffix(name))
        Refuse(relativePath, "a name may not end in \"" + PartFile::GetSuffix() + "\"");
    if (last && name.size() + PartFile::GetSuffix().size() > LongestName)
        Refuse(relativePath, "a name may have at most " + std::to_string(LongestName - PartFile::GetSuffix().size()) +
                                 " bytes, to hold the suffix \"" + PartFile::GetSuffix() + "\"");
    if (name.size() > LongestName)
        Refuse(relativePath, "a name may have at most " + std::to_string(LongestName) + " bytes");
}

} // namespace

void CheckStorableName(const std::string& relativePath)
{
    try {
        Pal::IO::Path::ValidateRelativePath(relativePath);
    } catch (const Pal::RuntimeException& failure) {
        Refuse(relativePath, failure.what());
    }
    // Backslashes separate names too: joining turns them into "/".
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= relativePath.size()) {
        std::size_t end = relativePath.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = relativePath.size();
        std::string name = relativePath.substr(start, end - start);
        if (!name.empty() && name != ".")
            names.push_back(std::move(name));
        start = end + 1;
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        CheckName(relativePath, names[i], i + 1 == names.size());
}

} // namespace Veltrane::Core::Types::IO
