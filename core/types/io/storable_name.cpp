/*
 * Decides which names may be stored or sent and words the refusals for those that may not, and for
 * entries that cannot be read. Each refusal is built by RefusalText, which passes the path through
 * ShownPath so that the message stays printable and short. The IsUnsendableNameText and
 * IsUnreadableEntryText tests recognize refusals by their wording alone, so the prefixes they look
 * for and the text RefusalText produces must change together.
 */
#include "core/types/io/storable_name.h"

#include "core/types/io/part_file.h"
#include "pal/io/path.h"
#include "pal/text/peer_text.h"
#include "pal/text/string_utils.h"

#include <algorithm>
#include <iomanip>
#include <utility>
#include <vector>

namespace Veltrane::Core::Types::IO {

namespace {

// The longest name, in bytes, of the file systems a share lies on.
constexpr std::size_t LongestName = 255;

// These prefixes include the opening quote and must match what RefusalText writes: the phrase, one
// space, then the quoted path. The phrases passed to it further down repeat the same words.
const char* const CannotSend = "Cannot send \"";
const char* const CannotReadFolder = "Cannot read folder \"";
const char* const CannotReadFile = "Cannot read file \"";
const char* const OnTheServer = " on the server";

// "<what> <the quoted path><where>: <reason>".
std::string RefusalText(const char* what, const std::string& relativePath, const std::string& reason,
                        const char* where = "")
{
    // With '&' as the escape character, a path "a&b" appears as "a&&b". The default backslash
    // would double the backslashes that ShownPath puts in for escaped bytes.
    auto m = Pal::MessageStream();
    m << what << ' ' << std::quoted(ShownPath(relativePath), '"', '&') << where << ": " << reason;
    return m.str();
}

// Being noreturn, it lets the switch in CheckName go without a break after each refusal.
[[noreturn]] void Refuse(const std::string& relativePath, const std::string& reason)
{
    throw UnstorableNameException(RefusalText("Cannot store", relativePath, reason));
}

const char* const UnsafeCharacters = "a name may not hold '\"', '<', '>' or '|'";
const char* const NotText = "a name must be valid UTF-8";

void CheckName(const std::string& relativePath, const std::string& name, bool last)
{
    switch (Pal::IO::Path::FindNameFault(name)) {
    case Pal::IO::Path::NameFault::InvalidCharacters:
        Refuse(relativePath, UnsafeCharacters);
    case Pal::IO::Path::NameFault::NotUtf8:
        Refuse(relativePath, NotText);
    case Pal::IO::Path::NameFault::None:
        break;
    }
    if (PartFile::HasSuffix(name))
        Refuse(relativePath, "a name may not end in \"" + PartFile::GetSuffix() + "\"");
    // The last name has the tighter limit, so it is tested first and its message gives the lower
    // number. The suffix is counted because the part file carries the name plus the suffix: a
    // folder in the middle of the path may use all 255 bytes, the last name may not.
    if (last && name.size() + PartFile::GetSuffix().size() > LongestName)
        Refuse(relativePath, "a name may have at most " + std::to_string(LongestName - PartFile::GetSuffix().size()) +
                                 " bytes, to hold the suffix \"" + PartFile::GetSuffix() + "\"");
    if (name.size() > LongestName)
        Refuse(relativePath, "a name may have at most " + std::to_string(LongestName) + " bytes");
}

} // namespace

void CheckStorableName(const std::string& relativePath)
{
    // Rethrows the path's own failure as UnstorableNameException with the reason kept, so callers
    // see one exception type for either kind of refusal.
    try {
        Pal::IO::Path::ValidateRelativePath(relativePath);
    } catch (const Pal::RuntimeException& failure) {
        Refuse(relativePath, failure.what());
    }
    // Backslashes separate names too: joining turns them into "/".
    std::vector<std::string> names;
    std::size_t start = 0;
    // The bound includes the size itself, where substr still yields an empty string. "a//b\c/"
    // gives a, b and c: the empty pieces are dropped, so a trailing slash does not stop c from
    // counting as the last name.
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

void CheckSendableName(const std::string& relativePath)
{
    // The listings' own rule (Pal::IO::Path::GetFileNameStrict), on the
    // last name alone.
    const std::string name = Pal::IO::Path::GetFileName(Pal::IO::Path::Normalize(relativePath));
    const Pal::IO::Path::NameFault fault = Pal::IO::Path::FindNameFault(name);
    if (fault == Pal::IO::Path::NameFault::None)
        return;
    // The cast matters where char is signed: bytes from 0x80 up would be negative and pass for
    // control characters. This reason takes precedence over the other two.
    const bool control =
        std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    throw UnsendableNameException(RefusalText(
        "Cannot send", relativePath,
        control ? "a name may not hold control characters"
                : fault == Pal::IO::Path::NameFault::NotUtf8 ? NotText : UnsafeCharacters));
}

bool IsUnsendableNameText(const std::string& text)
{
    return Pal::StringUtils::StartsWith(text, CannotSend);
}

UnreadableEntryException UnreadableEntry(const std::string& path, bool folder, const std::string& reason)
{
    return UnreadableEntryException(
        RefusalText(folder ? "Cannot read folder" : "Cannot read file", path, reason, OnTheServer));
}

bool IsUnreadableEntryText(const std::string& text)
{
    // The prefix alone is not enough, so the server marker must follow somewhere too. It is
    // searched for rather than expected at a fixed place because a path of varying length lies
    // between them.
    return (Pal::StringUtils::StartsWith(text, CannotReadFolder) ||
            Pal::StringUtils::StartsWith(text, CannotReadFile)) &&
           text.find(std::string(OnTheServer) + ": ") != std::string::npos;
}

std::string ShownPath(const std::string& path)
{
    // DEL gets a test of its own, so a path that holds it is escaped even when FindNameFault finds
    // nothing.
    if (Pal::IO::Path::FindNameFault(path) == Pal::IO::Path::NameFault::None && path.find('\x7f') == std::string::npos)
        return Pal::PeerText::Cut(path);
    // Escapes before cutting, so the length limit applies to the longer, escaped text.
    return Pal::PeerText::Cut(Pal::IO::Path::EscapeBytes(path));
}

} // namespace Veltrane::Core::Types::IO
