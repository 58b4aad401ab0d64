/*
 * Covers how upload and download limits travel to and from the upLoadDownloadLimits child of a
 * parent element. Read parses a small account document and hands its root to the reader; Written
 * builds the same parent and returns the whole document as text. The two directions are not mirror
 * images: writing stores a limit as it is, with zero for none, while reading raises a nonzero
 * value below 1'000'000 to that floor. A limit of 5 written out would therefore come back as
 * 1'000'000.
 */
#include "core/types/network/upload_download_limits.h"

#include "pal/xml/xml.h"
#include "support/failure_text.h"

#include <boost/optional.hpp>
#include <boost/optional/optional_io.hpp>

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Veltrane::Core::Types::Network::BandwidthBitsPerSecond;
using Veltrane::Core::Types::Network::ReadBandwidthLimitsXml;
using Veltrane::Core::Types::Network::UploadDownloadLimits;
using Veltrane::Core::Types::Network::WriteBandwidthLimitsXml;

// The argument must be above zero, because BandwidthBitsPerSecond throws otherwise; an absent
// limit is NoLimit.
boost::optional<BandwidthBitsPerSecond> Limit(std::int64_t bits) { return BandwidthBitsPerSecond(bits); }
// Named rather than a temporary boost::none: GCC's sanitizer builds warn
// falsely about copying an empty temporary optional.
const boost::optional<BandwidthBitsPerSecond> NoLimit;

// The limits read from a parent element holding `child`.
UploadDownloadLimits Read(const std::string& child)
{
    tinyxml2::XMLDocument document;
    const std::string text = "<account>" + child + "</account>";
    // EXPECT is used because the ASSERT macros return without a value, which does not compile in a
    // function that has to return one.
    EXPECT_EQ(document.Parse(text.c_str()), tinyxml2::XML_SUCCESS);
    return ReadBandwidthLimitsXml(document.RootElement());
}

std::string Written(const UploadDownloadLimits& limits)
{
    tinyxml2::XMLDocument document;
    {
        // The inner block ends the element helper's life before the document is turned into text.
        Pal::Xml::XmlNewElement account(&document, "account");
        WriteBandwidthLimitsXml(limits, account.Element());
    }
    return Pal::Xml::DocumentToString(document);
}

TEST(UploadDownloadLimits, WritesBothAttributesZeroForNoLimit)
{
    EXPECT_EQ(Written(UploadDownloadLimits(Limit(50'000'000), NoLimit)),
              "<account>\n    <upLoadDownloadLimits uploadMaximum=\"50000000\" downloadMaximum=\"0\"/>\n</account>\n");
    // Reading raises a low limit; writing keeps it.
    EXPECT_EQ(Written(UploadDownloadLimits(Limit(5), Limit(7))),
              "<account>\n    <upLoadDownloadLimits uploadMaximum=\"5\" downloadMaximum=\"7\"/>\n</account>\n");
    EXPECT_EQ(Read("<upLoadDownloadLimits uploadMaximum=\"0\" downloadMaximum=\"0\"/>"), UploadDownloadLimits());
}

TEST(UploadDownloadLimits, ReadingMapsZeroToNoLimitAndRaisesLowLimits)
{
    struct Case {
        std::string attributes;
        boost::optional<BandwidthBitsPerSecond> upload;
        boost::optional<BandwidthBitsPerSecond> download;
    };
    // A missing attribute reads as no limit, just like zero, but a negative one does not: -5 is
    // raised to 1'000'000. 999999 is raised as well and 1000001 is kept, which fixes the floor
    // between them. A leading space is tolerated, and the largest 64-bit value passes unchanged.
    const std::vector<Case> cases = {
        {"uploadMaximum=\"0\"", boost::none, boost::none},
        {"", boost::none, boost::none},
        {"uploadMaximum=\"1\" downloadMaximum=\"-5\"", Limit(1'000'000), Limit(1'000'000)},
        {"uploadMaximum=\"999999\" downloadMaximum=\"1000001\"", Limit(1'000'000), Limit(1'000'001)},
        {"uploadMaximum=\" 20000000\" downloadMaximum=\"9223372036854775807\"", Limit(20'000'000),
         Limit(9'223'372'036'854'775'807)},
    };
    for (const auto& c : cases) {
        const auto limits = Read("<upLoadDownloadLimits " + c.attributes + "/>");
        EXPECT_EQ(limits.GetUploadMaximum(), c.upload) << c.attributes;
        EXPECT_EQ(limits.GetDownloadMaximum(), c.download) << c.attributes;
    }
}

TEST(UploadDownloadLimits, ReadingTakesTheFirstChildAndRefusesBadInput)
{
    EXPECT_EQ(Read("<other/><upLoadDownloadLimits uploadMaximum=\"2000000\"/>"
                   "<upLoadDownloadLimits uploadMaximum=\"3000000\"/>")
                  .GetUploadMaximum(),
              Limit(2'000'000));
    // An element nested inside another child is not found. A missing element is an error, unlike a
    // missing attribute, which means no limit.
    EXPECT_EQ(TestSupport::FailureOf([] { Read("<other><upLoadDownloadLimits/></other>"); }),
              "UploadDownloadLimits missing from response");
    EXPECT_THROW(Read("<upLoadDownloadLimits uploadMaximum=\"fast\"/>"), std::invalid_argument);
    // The number exceeds the 64-bit maximum of 9223372036854775807, and reading reports that
    // instead of clamping it.
    EXPECT_THROW(Read("<upLoadDownloadLimits downloadMaximum=\"99999999999999999999\"/>"), std::out_of_range);
}

TEST(UploadDownloadLimits, AnEmptyLimitNeverEqualsASetOne)
{
    EXPECT_EQ(UploadDownloadLimits(), UploadDownloadLimits(NoLimit, NoLimit));
    // The empty limit is tried as the upload and then as the download value, so both halves have
    // to take part in the comparison.
    EXPECT_NE(UploadDownloadLimits(NoLimit, Limit(5)), UploadDownloadLimits(Limit(5), Limit(5)));
    EXPECT_NE(UploadDownloadLimits(Limit(5), NoLimit), UploadDownloadLimits(Limit(5), Limit(5)));
    EXPECT_NE(UploadDownloadLimits(Limit(5), Limit(5)), UploadDownloadLimits(Limit(6), Limit(5)));
    EXPECT_EQ(UploadDownloadLimits(Limit(5), Limit(6)), UploadDownloadLimits(Limit(5), Limit(6)));
}

} // namespace
