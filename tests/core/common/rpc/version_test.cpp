/*
 * Checks how a version text becomes a major and a minor number, how such pairs compare and print,
 * and where the feature gates switch. Parse accepts the empty text of a peer that sends no version
 * and reads it as 5.2, whereas ParseProductVersion refuses it. The later tests pin the current
 * release and the banner built from it, so they have to change whenever the product version does.
 */
#include "core/common/rpc/version.h"

#include "pal/system/system_info.h"
#include "support/failure_text.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Veltrane::Core::Common::Rpc::MajorMinorVersion;

struct ParseCase {
    std::string text;
    std::int32_t major;
    std::int32_t minor;
};

TEST(MajorMinorVersionParse, ReadsTheFirstTwoNumbersOfAPeerText)
{
    const std::vector<ParseCase> cases = {
        {"", 5, 2},          // a peer that sends no version
        {"7.7.0", 7, 7},     // the product version text
        {"7.7", 7, 7},       //
        {"6", 6, 0},         // one number only
        {"6.", 6, 0},        // a final point adds no piece
        {" 7 . 10 ", 7, 10}, // blanks around the numbers
        {"7a.3b", 7, 3},     // conversion stops at the first non-digit
        {"+6.-1", 6, -1},    // signs as std::stoi takes them
        {"1.1.9.9", 1, 1},
    };
    for (const auto& c : cases) {
        const MajorMinorVersion version = MajorMinorVersion::Parse(c.text);
        EXPECT_EQ(version.Major(), c.major) << "'" << c.text << "'";
        EXPECT_EQ(version.Minor(), c.minor) << "'" << c.text << "'";
    }
}

// A piece that does not start with a number gives invalid_argument, and one too large for an int
// gives out_of_range. A single blank is not the empty text, so it fails and does not become 5.2.
TEST(MajorMinorVersionParse, RefusesPiecesWithoutNumbersWithTheStandardExceptions)
{
    for (const std::string text : {"x.1", "7.x", ".5", " ", "..", "7..1"})
        EXPECT_THROW(MajorMinorVersion::Parse(text), std::invalid_argument) << "'" << text << "'";
    EXPECT_THROW(MajorMinorVersion::Parse("99999999999.1"), std::out_of_range);
    EXPECT_THROW(MajorMinorVersion::Parse("7.99999999999"), std::out_of_range);
}

TEST(ParseProductVersion, IsStrictAboutAnEmptyText)
{
    using Veltrane::Core::Common::Rpc::ParseProductVersion;
    EXPECT_EQ(TestSupport::FailureOf([] { ParseProductVersion(""); }), "Zero size not expected: versionString");
    EXPECT_EQ(ParseProductVersion("7.7.0"), MajorMinorVersion(7, 7));
    EXPECT_THROW(ParseProductVersion("v7"), std::invalid_argument);
}

// The minor is a whole number, not a decimal fraction: 5.10 means minor ten and keeps its zero.
// Parsing the printed form gives the same version back.
TEST(MajorMinorVersion, PrintsMajorPointMinor)
{
    EXPECT_EQ(MajorMinorVersion(7, 7).ToString(), "7.7");
    EXPECT_EQ(MajorMinorVersion(1, 1).ToString(), "1.1");
    EXPECT_EQ(MajorMinorVersion(5, 10).ToString(), "5.10");
    EXPECT_EQ(MajorMinorVersion(-1, 0).ToString(), "-1.0");
    EXPECT_EQ(MajorMinorVersion::Parse(MajorMinorVersion(12, 34).ToString()), MajorMinorVersion(12, 34));
}

TEST(MajorMinorVersion, ComparesMajorThenMinorAsSignedNumbers)
{
    const MajorMinorVersion v6_9(6, 9), v6_10(6, 10), v7_0(7, 0), v6_99(6, 99), negative(-1, 5);
    EXPECT_TRUE(v6_10 > v6_9);
    EXPECT_TRUE(v6_9 < v6_10);
    EXPECT_TRUE(v7_0 > v6_99);
    EXPECT_TRUE(negative < MajorMinorVersion(0, 0));
    EXPECT_TRUE(v6_9 <= v6_9);
    EXPECT_TRUE(v6_9 >= v6_9);
    EXPECT_FALSE(v6_9 < v6_9);
    EXPECT_TRUE(v6_9 == MajorMinorVersion(6, 9));
    EXPECT_TRUE(v6_9 != v6_10);
    EXPECT_TRUE(MajorMinorVersion().IsZero());
    EXPECT_FALSE(MajorMinorVersion(0, 1).IsZero());
}

// The table fills these fields by position, so their order has to match its columns.
struct GateCase {
    MajorMinorVersion version;
    bool olderThan5_3, newerThan5_2, newerThan5_6, newerThan6_0, newerThan6_5, atLeast7_0;
};

// Tries every gate on both sides of its threshold. The newer-than gates exclude the version they
// name, so IsNewerThan5_6 is false at 5.6 and true at 5.7, while IsAtLeast7_0 includes 7.0.
TEST(MajorMinorVersion, FeatureGatesSwitchExactlyAtTheirThresholds)
{
    const std::vector<GateCase> cases = {
        {{5, 2}, true, false, false, false, false, false},
        {{5, 3}, false, true, false, false, false, false},
        {{5, 6}, false, true, false, false, false, false},
        {{5, 7}, false, true, true, false, false, false},
        {{6, 0}, false, true, true, false, false, false},
        {{6, 1}, false, true, true, true, false, false},
        {{6, 5}, false, true, true, true, false, false},
        {{6, 6}, false, true, true, true, true, false},
        {{6, 99}, false, true, true, true, true, false},
        {{7, 0}, false, true, true, true, true, true},
        {{7, 7}, false, true, true, true, true, true},
    };
    for (const auto& c : cases) {
        const std::string name = c.version.ToString();
        EXPECT_EQ(c.version.IsOlderThan5_3(), c.olderThan5_3) << name;
        EXPECT_EQ(c.version.IsNewerThan5_2(), c.newerThan5_2) << name;
        EXPECT_EQ(c.version.IsNewerThan5_6(), c.newerThan5_6) << name;
        EXPECT_EQ(c.version.IsNewerThan6_0(), c.newerThan6_0) << name;
        EXPECT_EQ(c.version.IsNewerThan6_5(), c.newerThan6_5) << name;
        EXPECT_EQ(c.version.IsAtLeast7_0(), c.atLeast7_0) << name;
    }
}

// Follows from the empty text reading as 5.2. A higher fallback in Parse would move silent peers
// across these gates.
TEST(MajorMinorVersion, APeerWithoutVersionIsTreatedAsAnOldOne)
{
    const MajorMinorVersion peer = MajorMinorVersion::Parse("");
    EXPECT_TRUE(peer.IsOlderThan5_3());
    EXPECT_TRUE(peer < MajorMinorVersion(6, 0));
    EXPECT_FALSE(peer.IsNewerThan5_6());
}

TEST(Versions, NameTheCurrentRelease)
{
    using namespace Veltrane::Core::Common::Rpc;
    EXPECT_EQ(GetProductVersionString(), "7.7.0");
    EXPECT_EQ(GetProductVersion(), MajorMinorVersion(7, 7));
    EXPECT_EQ(GetCurrentSoftwareVersion(), MajorMinorVersion(7, 7));
    EXPECT_EQ(GetCurrentSoftwareVersion().ToString(), "7.7");
}

TEST(FormatVersionBanner, NamesProgramVersionSystemAndArchitecture)
{
    using Pal::System::SystemInfo::Architecture;
    using Pal::System::SystemInfo::OperatingSystemName;
    EXPECT_EQ(Veltrane::Core::Common::Rpc::FormatVersionBanner("DornavellCopy"),
              "DornavellCopy 7.7.0, " + OperatingSystemName() + "/" + Architecture());
    // Ties the test to the platform: it fails on any system but Linux.
    EXPECT_EQ(OperatingSystemName(), "Linux");
}

TEST(RequireNonEmpty, NamesTheEmptyValue)
{
    using Veltrane::Core::Common::Rpc::RequireNonEmpty;
    EXPECT_EQ(TestSupport::FailureOf([] { RequireNonEmpty("", "thing"); }), "Zero size not expected: thing");
    EXPECT_NO_THROW(RequireNonEmpty("x", "thing"));
}

} // namespace
