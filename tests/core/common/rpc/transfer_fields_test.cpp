/*
 * Pins the exact XML that the transfer field writers put on an element, and the values or failure
 * texts that the readers give back. Written supplies an element and its text, while Received takes
 * either that Written or a literal, so a test can go from writer to text to reader or start from
 * XML written by hand. Failures are mostly compared as text through FailureOf, so a reworded
 * message breaks these tests just as a renamed attribute does.
 */
#include "core/common/rpc/transfer_fields.h"

#include "rpc_test_support.h"
#include "support/failure_text.h"

#include <boost/optional/optional_io.hpp>

#include <vector>

#include <gtest/gtest.h>

namespace {

namespace Rpc = Veltrane::Core::Common::Rpc;
using Veltrane::Core::Types::IO::ChannelType;
using Veltrane::Core::Types::Network::BandwidthBitsPerSecond;
using RpcTest::Received;
using RpcTest::Written;
using TestSupport::FailureOf;

// The three bandwidth readers share this message, and it is compared whole, so any change to its
// wording has to be made here too.
const std::string BandwidthError =
    "Bandwidth values should not be less than or equal to zero, did you mean to pass boost::none to a function "
    "expecting an optional<BandwidthBitsPerSecond>, or have you default constructed an instance?";

// Writes one value per field, checks the whole element as text, then reads each field back from
// it. Attributes and child elements each appear in the order of their write calls, so moving a
// call changes the expected text.
TEST(TransferFields, SetUpFieldsAreWrittenInTheirTextForms)
{
    Written written;
    Rpc::WriteTransferName("My transfer", written.Element());
    Rpc::WriteSourceLabelElement("src label", written.Element());
    // An empty label is still written as an element with an empty value. Leaving the element out
    // would make the reader return its default label instead.
    Rpc::WriteDestinationLabelElement("", written.Element());
    Rpc::WriteMountPoint("Media/1", written.Element());
    Rpc::WriteChannelType(ChannelType::Udp, written.Element());
    Rpc::WriteProposedBandwidthLimit(BandwidthBitsPerSecond(20000000), written.Element());
    Rpc::WriteNegotiatedBandwidthLimit(BandwidthBitsPerSecond(10000000), written.Element());
    Rpc::WriteBandwidthLimit(BandwidthBitsPerSecond(5000000), written.Element());
    Rpc::WriteIsRecursive(true, written.Element());
    Rpc::WriteIsSimulated(false, written.Element());
    Rpc::WriteSocketBufferSize(65536, written.Element());
    // Names and labels are URL-encoded, so the blank becomes %20 and the slash in Media/1 becomes
    // %2F. The channel type travels as its number, flags as 1 or 0, and limits as plain bits per
    // second.
    EXPECT_EQ(written.Text(), "<m channelType=\"1\" proposedBandwidthLimit=\"20000000\" "
                              "negotiatedBandwidthLimit=\"10000000\" bandwidthLimit=\"5000000\" isRecursive=\"1\" "
                              "isSimulated=\"0\" socketBufferSize=\"65536\">\n"
                              "    <transferName name=\"My%20transfer\"/>\n"
                              "    <sourceLabel value=\"src%20label\"/>\n"
                              "    <destinationLabel value=\"\"/>\n"
                              "    <mountPoint displayName=\"Media%2F1\"/>\n"
                              "</m>\n");

    Received received(written);
    EXPECT_EQ(Rpc::ReadTransferName(received.Element()), "My transfer");
    EXPECT_EQ(Rpc::ReadSourceLabelElement(received.Element()), "src label");
    EXPECT_EQ(Rpc::ReadDestinationLabelElement(received.Element()), "");
    EXPECT_EQ(Rpc::ReadMountPoint(received.Element()), "Media/1");
    EXPECT_EQ(Rpc::ReadChannelType(received.Element()), ChannelType::Udp);
    EXPECT_EQ(Rpc::ReadProposedBandwidthLimit(received.Element()), BandwidthBitsPerSecond(20000000));
    EXPECT_EQ(Rpc::ReadNegotiatedBandwidthLimit(received.Element()), BandwidthBitsPerSecond(10000000));
    EXPECT_EQ(Rpc::ReadBandwidthLimit(received.Element()), BandwidthBitsPerSecond(5000000));
    EXPECT_TRUE(Rpc::ReadIsRecursive(received.Element()));
    EXPECT_FALSE(Rpc::ReadIsSimulated(received.Element()));
    EXPECT_EQ(Rpc::ReadSocketBufferSize(received.Element()), 65536);
}

// The writer leaves out an empty name altogether and the reader puts the default in its place, so
// an empty name does not survive the trip. Labels differ: their empty value is kept.
TEST(TransferFields, AnEmptyTransferNameTravelsAsTheDefaultName)
{
    Written written;
    Rpc::WriteTransferName("", written.Element());
    EXPECT_EQ(written.Text(), "<m/>\n");
    EXPECT_EQ(Rpc::ReadTransferName(Received(written).Element()), "DornavellCopyTransfer");
    // The default name stands in for a missing child element only. When the child is there without
    // its name attribute, the absent value reaches the URL decoder as null and fails.
    EXPECT_EQ(FailureOf([] { Rpc::ReadTransferName(Received("<m><transferName/></m>").Element()); }),
              "Null pointer passed to UrlDecode.");
}

// Labels, the two flags and the socket buffer size have defaults, while the mount point and the
// channel type are required and fail with the name of what is missing.
TEST(TransferFields, MissingSetUpFieldsReadAsTheirDefaultsOrFail)
{
    const Received empty("<m/>");
    EXPECT_EQ(Rpc::ReadSourceLabelElement(empty.Element()), "___source");
    EXPECT_EQ(Rpc::ReadDestinationLabelElement(empty.Element()), "___destination");
    EXPECT_EQ(FailureOf([] { Rpc::ReadSourceLabelElement(Received("<m><sourceLabel/></m>").Element()); }),
              "String attribute missing: value");
    // A missing mountPoint child and a child without displayName fail differently: the first
    // message names the element, the second the attribute.
    EXPECT_EQ(FailureOf([&] { Rpc::ReadMountPoint(empty.Element()); }), "Null pointer: mountPoint");
    EXPECT_EQ(FailureOf([] { Rpc::ReadMountPoint(Received("<m><mountPoint/></m>").Element()); }),
              "String attribute missing: displayName");
    EXPECT_EQ(FailureOf([&] { Rpc::ReadChannelType(empty.Element()); }), "Int32 attribute missing: channelType");
    // 2 is a well-formed integer, so it passes as an attribute and is refused only as a channel
    // type.
    EXPECT_EQ(FailureOf([] { Rpc::ReadChannelType(Received("<m channelType=\"2\"/>").Element()); }),
              "Invalid channel type: 2");
    EXPECT_FALSE(Rpc::ReadIsRecursive(empty.Element()));
    EXPECT_FALSE(Rpc::ReadIsSimulated(empty.Element()));
    EXPECT_EQ(Rpc::ReadSocketBufferSize(empty.Element()), 33554432);
}

// No limit is boost::none in code but has no single form in text. The proposed limit writes 0, the
// other two write nothing; on reading, 0 means no limit for the proposed and negotiated fields but
// is a failure for bandwidthLimit. The readers are therefore not interchangeable.
TEST(TransferFields, EachBandwidthFieldShowsNoLimitInItsOwnWay)
{
    Written written;
    Rpc::WriteProposedBandwidthLimit(boost::none, written.Element());
    Rpc::WriteNegotiatedBandwidthLimit(boost::none, written.Element());
    Rpc::WriteBandwidthLimit(boost::none, written.Element());
    EXPECT_EQ(written.Text(), "<m proposedBandwidthLimit=\"0\"/>\n");

    struct Case {
        std::string text; // empty: the attribute is missing
        std::string proposed, negotiated, limit; // the value, "none", or the failure
    };
    // The last row is above the 32-bit range, so it fails if a reader narrows the number on the
    // way.
    const std::vector<Case> cases = {
        {"", "none", "none", "none"},
        {"0", "none", "none", BandwidthError},
        {"-5", BandwidthError, BandwidthError, BandwidthError},
        {"1", "1", "1", "1"},
        {"12345678901", "12345678901", "12345678901", "12345678901"},
    };
    // Turns one reader call into a single string that can be compared with the table. The reader
    // is an auto parameter so that all three functions fit, and result counts only when FailureOf
    // saw no exception.
    auto outcome = [](auto read, const Received& received) {
        std::string result;
        const std::string failure = FailureOf([&] {
            const auto value = read(received.Element());
            result = value ? std::to_string(value->GetBitsPerSecond()) : "none";
        });
        return failure == "<no failure>" ? result : failure;
    };
    for (const auto& c : cases) {
        // For the text 1 this gives ="1", to be joined to an attribute name below. An empty text
        // has to produce a bare element, since an attribute with an empty value would be a
        // different input.
        const std::string value = c.text.empty() ? "" : "=\"" + c.text + "\"";
        const Received proposed(c.text.empty() ? "<m/>" : "<m proposedBandwidthLimit" + value + "/>");
        const Received negotiated(c.text.empty() ? "<m/>" : "<m negotiatedBandwidthLimit" + value + "/>");
        const Received limit(c.text.empty() ? "<m/>" : "<m bandwidthLimit" + value + "/>");
        EXPECT_EQ(outcome(Rpc::ReadProposedBandwidthLimit, proposed), c.proposed) << c.text;
        EXPECT_EQ(outcome(Rpc::ReadNegotiatedBandwidthLimit, negotiated), c.negotiated) << c.text;
        EXPECT_EQ(outcome(Rpc::ReadBandwidthLimit, limit), c.limit) << c.text;
    }
}

TEST(TransferFields, ResultFieldsAreWrittenInTheirTextForms)
{
    // The last argument is the offset in minutes, so this is 08:20:30 UTC, or 1462350030 seconds
    // since the epoch.
    const Pal::Time::DateTimeOffset start(2016, 5, 4, 10, 20, 30, 120);
    Written written;
    Rpc::WriteTransferState(3, written.Element());
    Rpc::WriteNumberOfFilesDownloaded(12, written.Element());
    Rpc::WriteBytesToOrFromDisk(5000000000, written.Element());
    Rpc::WriteStartTime(start, written.Element());
    Rpc::WriteDuration(61, written.Element());
    Rpc::WriteFaultString("Disk \"full\"", written.Element());
    // WriteStartTime has already written this attribute ahead of startTime. Writing it again with
    // the same value leaves one attribute in its old place, as the expected text shows.
    Rpc::WriteInt64Attribute("startTimeInUtcSeconds", start.ToUnixTime(), written.Element());
    EXPECT_EQ(written.Text(), "<m transferState=\"3\" numberOfFilesDownloaded=\"12\" bytesToOrFromDisk=\"5000000000\" "
                              "startTimeInUtcSeconds=\"1462350030\" startTime=\"2016-05-04T10:20:30+02:00\" "
                              "duration=\"61\" faultString=\"Disk &quot;full&quot;\"/>\n");

    Received received(written);
    EXPECT_EQ(Rpc::ReadTransferState(received.Element()), 3);
    EXPECT_EQ(Rpc::ReadNumberOfFilesDownloaded(received.Element()), 12);
    EXPECT_EQ(Rpc::ReadBytesToOrFromDisk(received.Element()), 5000000000);
    const Pal::Time::DateTimeOffset read = Rpc::ReadStartTime(received.Element());
    EXPECT_EQ(read, start);
    // Checked separately, so the test proves that the offset survived whether or not == compares
    // offsets.
    EXPECT_EQ(read.GetOffsetMinutes(), 120);
    EXPECT_EQ(Rpc::ReadDuration(received.Element()), 61);
    EXPECT_EQ(Rpc::ReadFaultString(received.Element()), "Disk \"full\"");
    EXPECT_EQ(Rpc::ReadOptionalInt64Attribute("duration", received.Element()), std::int64_t{61});
}

TEST(TransferFields, MissingResultFieldsReadAsTheirDefaultsOrFail)
{
    const Received empty("<m/>");
    EXPECT_EQ(FailureOf([&] { Rpc::ReadTransferState(empty.Element()); }), "Int32 attribute missing: transferState");
    EXPECT_EQ(Rpc::ReadNumberOfFilesDownloaded(empty.Element()), 0);
    EXPECT_EQ(Rpc::ReadBytesToOrFromDisk(empty.Element()), 0);
    EXPECT_EQ(Rpc::ReadDuration(empty.Element()), 0);
    EXPECT_EQ(FailureOf([&] { Rpc::ReadFaultString(empty.Element()); }), "String attribute missing: faultString");
    // Without a startTime text the reader falls back to the seconds, which is why the failure
    // names that attribute.
    EXPECT_EQ(FailureOf([&] { Rpc::ReadStartTime(empty.Element()); }),
              "Int64 attribute missing: startTimeInUtcSeconds");
    // ReadDuration turns a missing attribute into 0; the optional reader keeps the absence
    // visible.
    EXPECT_EQ(Rpc::ReadOptionalInt64Attribute("duration", empty.Element()), boost::none);
    // The default of 0 is for an absent attribute only, so a value that is no number still throws.
    EXPECT_THROW(Rpc::ReadBytesToOrFromDisk(Received("<m bytesToOrFromDisk=\"many\"/>").Element()),
                 std::invalid_argument);
}

// The text takes precedence: in the third row the seconds say 0, yet the result is the 2016 time.
// Seconds count only when the text is absent, and they give the time at +00:00, so 1462350030 is
// the same instant as the first row with its offset lost. A malformed text fails and does not fall
// back.
TEST(TransferFields, AStartTimeIsReadWithOrWithoutOffsetOrFromItsSeconds)
{
    struct Case {
        std::string attributes;
        std::string read; // as DateTimeOffset::ToString, or the failure
    };
    const std::vector<Case> cases = {
        {"startTime=\"2016-05-04T10:20:30+02:00\"", "2016-05-04T10:20:30+02:00"},
        {"startTime=\"2016-05-04T10:20:30\"", "2016-05-04T10:20:30+00:00"},
        {"startTime=\"2016-05-04T10:20:30\" startTimeInUtcSeconds=\"0\"", "2016-05-04T10:20:30+00:00"},
        {"startTime=\"2016-05-04T10:20\"", "Bad date string format."},
        {"startTimeInUtcSeconds=\"0\"", "1970-01-01T00:00:00+00:00"},
        {"startTimeInUtcSeconds=\"1462350030\"", "2016-05-04T08:20:30+00:00"},
        {"startTimeInUtcSeconds=\"-1\"", "Invalid state."},
    };
    for (const auto& c : cases) {
        const Received received("<m " + c.attributes + "/>");
        std::string read;
        const std::string failure = FailureOf([&] { read = Rpc::ReadStartTime(received.Element()).ToString(); });
        EXPECT_EQ(failure == "<no failure>" ? read : failure, c.read) << c.attributes;
    }
}

} // namespace
