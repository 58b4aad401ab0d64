/*
 * Parses, compares and prints two-part versions and supplies the ones this program reports. Both
 * parsing functions end in ParsePieces and differ only for an empty text, which one maps to 5.2
 * and the other refuses. The product version is derived from the release text, while the current
 * software version has its own constants, so a new release has to change both.
 */
#include "core/common/rpc/version.h"

#include "pal/diagnostics/exception.h"
#include "pal/system/system_info.h"
#include "pal/text/peer_text.h"
#include "pal/text/string_utils.h"

#include <stdexcept>
#include <vector>

namespace Veltrane::Core::Common::Rpc {

namespace {

// Converts one piece but reports the whole text: for "7.x" the piece "x" fails and the message
// shows "7.x". The exception type stays that of std::stoi, so callers can still tell the two
// failures apart.
std::int32_t ToNumber(const std::string& piece, const std::string& text)
{
    try {
        return std::stoi(piece);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("Version text holds no number: '" + Pal::PeerText::Cut(text) + "'");
    } catch (const std::out_of_range&) {
        throw std::out_of_range("Version number out of range: '" + Pal::PeerText::Cut(text) + "'");
    }
}

MajorMinorVersion ParsePieces(const std::string& text)
{
    const std::vector<std::string> pieces = Pal::StringUtils::Split(text, ".");
    // Split gives no piece only for an empty text, which callers handle.
    const std::int32_t major = ToNumber(pieces.at(0), text);
    // A text without a dot gives a single piece, so "7" becomes 7.0.
    const std::int32_t minor = pieces.size() > 1 ? ToNumber(pieces[1], text) : 0;
    return MajorMinorVersion(major, minor);
}

} // namespace

MajorMinorVersion MajorMinorVersion::Parse(const std::string& text)
{
    if (text.empty())
        return MajorMinorVersion(5, 2);
    return ParsePieces(text);
}

std::string MajorMinorVersion::ToString() const { return std::to_string(major_) + "." + std::to_string(minor_); }

// The comparisons are numeric and the "newer" ones strict: 5.10 is newer than 5.6, 6.5 is not
// newer than 6.5, and 6.6 is newer than 6.5 yet not at least 7.0.
bool MajorMinorVersion::IsOlderThan5_3() const { return *this < MajorMinorVersion(5, 3); }
bool MajorMinorVersion::IsNewerThan5_2() const { return *this > MajorMinorVersion(5, 2); }
bool MajorMinorVersion::IsNewerThan5_6() const { return *this > MajorMinorVersion(5, 6); }
bool MajorMinorVersion::IsNewerThan6_0() const { return *this > MajorMinorVersion(6, 0); }
bool MajorMinorVersion::IsNewerThan6_5() const { return *this > MajorMinorVersion(6, 5); }
bool MajorMinorVersion::IsAtLeast7_0() const { return *this >= MajorMinorVersion(7, 0); }

const std::string& GetProductVersionString()
{
    static const std::string text = "7.7.0";
    return text;
}

MajorMinorVersion GetProductVersion()
{
    // Parsed once, on the first call; later calls return a copy of the stored result.
    static const MajorMinorVersion version = ParseProductVersion(GetProductVersionString());
    return version;
}

const MajorMinorVersion& GetCurrentSoftwareVersion()
{
    static const MajorMinorVersion version(7, 7);
    return version;
}

MajorMinorVersion ParseProductVersion(const std::string& versionString)
{
    // Has to come before ParsePieces, where an empty text yields no piece and at(0) would raise a
    // less telling std::out_of_range.
    RequireNonEmpty(versionString, "versionString");
    return ParsePieces(versionString);
}

std::string FormatVersionBanner(const std::string& programName)
{
    return programName + " " + GetProductVersionString() + ", " + Pal::System::SystemInfo::OperatingSystemName() + "/"
           + Pal::System::SystemInfo::Architecture();
}

void RequireNonEmpty(const std::string& value, const char* name)
{
    if (value.empty()) {
        auto m = Pal::MessageStream();
        m << "Zero size not expected: " << name;
        Pal::ThrowRuntimeException(m);
    }
}

} // namespace Veltrane::Core::Common::Rpc
