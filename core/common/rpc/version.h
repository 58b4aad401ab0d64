#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace Veltrane::Core::Common::Rpc {

// A software version as (major, minor), compared in that order as signed
// numbers. Every message carries the sender's one; peers compare it with
// fixed thresholds to decide which features they may use.
class MajorMinorVersion {
public:
    // 0.0, which no peer uses.
    MajorMinorVersion() = default;
    MajorMinorVersion(std::int32_t major, std::int32_t minor) : major_(major), minor_(minor) {}

    std::int32_t Major() const { return major_; }
    std::int32_t Minor() const { return minor_; }
    bool IsZero() const { return major_ == 0 && minor_ == 0; }

    // For texts from a peer. An empty text is 5.2, the version of peers that
    // send none. Otherwise the text is cut at "."; the first two pieces,
    // trimmed, are the major and minor (0 when there is no second piece) and
    // further pieces are ignored: "7.7.0" is 7.7. A piece is read as by
    // std::stoi ("7a" is 7); one without a leading number raises
    // std::invalid_argument, one outside 32 bits std::out_of_range.
    static MajorMinorVersion Parse(const std::string& text);

    // "7.7", "5.10".
    std::string ToString() const;

    bool IsOlderThan5_3() const;
    bool IsNewerThan5_2() const;
    bool IsNewerThan5_6() const;
    bool IsNewerThan6_0() const;
    bool IsNewerThan6_5() const;
    bool IsAtLeast7_0() const;

    friend bool operator<(const MajorMinorVersion& a, const MajorMinorVersion& b)
    {
        return a.major_ != b.major_ ? a.major_ < b.major_ : a.minor_ < b.minor_;
    }
    friend bool operator>(const MajorMinorVersion& a, const MajorMinorVersion& b) { return b < a; }
    friend bool operator<=(const MajorMinorVersion& a, const MajorMinorVersion& b) { return !(b < a); }
    friend bool operator>=(const MajorMinorVersion& a, const MajorMinorVersion& b) { return !(a < b); }
    friend bool operator==(const MajorMinorVersion& a, const MajorMinorVersion& b)
    {
        return a.major_ == b.major_ && a.minor_ == b.minor_;
    }
    friend bool operator!=(const MajorMinorVersion& a, const MajorMinorVersion& b) { return !(a == b); }

private:
    std::int32_t major_ = 0;
    std::int32_t minor_ = 0;
};

inline std::ostream& operator<<(std::ostream& stream, const MajorMinorVersion& version)
{
    return stream << version.ToString();
}

// The release: "7.7.0".
const std::string& GetProductVersionString();
// 7.7, the product version without its last number.
MajorMinorVersion GetProductVersion();
// The version every message of this system carries: 7.7.
const MajorMinorVersion& GetCurrentSoftwareVersion();

// As MajorMinorVersion::Parse, but an empty text fails with "Zero size not
// expected: versionString".
MajorMinorVersion ParseProductVersion(const std::string& versionString);

// "<programName> 7.7.0, <operating system>/<architecture>".
std::string FormatVersionBanner(const std::string& programName);

// Fails with "Zero size not expected: " and the name for an empty value.
void RequireNonEmpty(const std::string& value, const char* name);

} // namespace Veltrane::Core::Common::Rpc
