/*
 * Checks the text that a transfer's status becomes, both the speed phrase alone and the whole
 * progress line. Tables of hand-made records are compared with exact text, and a last group of
 * extreme figures is checked just for still giving a percentage line. The formatting functions get
 * their numbers directly, so no server or clock is involved.
 */
#include "apps/transfer-client/progress_display.h"

#include <boost/optional/optional_io.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using namespace Veltrane::Applications::DornavellCopy;
using Veltrane::Core::Common::Channel::TransferStatusRecord;
using Veltrane::Core::Types::Network::BandwidthBytesPerSecond;

// Elapsed time, bytes done and total are neighbouring integers, so swapping two of them still
// compiles and quietly tests something else.
TransferStatusRecord Record(std::uint32_t state, std::int64_t elapsedMilliseconds, std::int64_t done,
                            std::int64_t total, double bytesPerSecond)
{
    TransferStatusRecord record;
    record.transferState = state;
    record.elapsedTime = elapsedMilliseconds;
    record.bytesTransferred = done;
    record.totalBytes = total;
    record.receiveBandwidth = BandwidthBytesPerSecond(bytesPerSecond);
    return record;
}

TEST(ProgressDisplay, TheAverageSpeedIsRightAlignedInNineCharacters)
{
    // One space follows the colon, then number and unit fill nine characters: 1536 / 1024 gives
    // "1.5 KB" with three spaces of padding, while "1023.0 KB" needs none.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {1536, "average speed:    1.5 KB/second"},
        {0, "average speed:     0.0 B/second"},
        {1023, "average speed:  1023.0 B/second"},
        {4300000, "average speed:    4.1 MB/second"},
        {1023 * 1024, "average speed: 1023.0 KB/second"},
    };
    for (const auto& [speed, text] : cases)
        EXPECT_EQ(FormatAverageSpeed(speed), text) << speed;
}

struct LineCase {
    TransferStatusRecord record;
    // None means that the state prints no line, which is not the same as an empty one.
    boost::optional<std::string> line;
};

TEST(ProgressDisplay, EachStateHasItsLine)
{
    const std::string speed = ", average speed:    4.1 MB/second";
    // A total of 0 must give 0%, not a division by zero. The completed line works out its speed
    // from bytes and whole seconds, not from the record's bandwidth, which is 0 here: 2500 ms
    // counts as 2, and 10000000 / 2 bytes a second is 4.8 MB.
    const std::vector<LineCase> cases = {
        {Record(0, 0, 0, 100, 0), std::string("Preparing transfer...")},
        {Record(0, 5000, 0, 100, 0), std::string("Preparing transfer...")},
        // Running: nothing in the first second, then the percentage,
        // truncated and right-aligned in three characters.
        {Record(1, 999, 50, 100, 4300000), boost::none},
        {Record(1, 1000, 43, 100, 4300000), " 43% complete" + speed},
        {Record(1, 1000, 999, 1000, 4300000), " 99% complete" + speed},
        {Record(1, 1000, 5, 100, 4300000), "  5% complete" + speed},
        {Record(1, 1000, 100, 100, 4300000), "100% complete" + speed},
        {Record(1, 1000, 10, 0, 4300000), "  0% complete" + speed},
        {Record(1, 1000, 0, 100, 4300000.9), "  0% complete" + speed},
        {Record(2, 0, 100, 100, 0), std::string("Finalizing transfer...")},
        // Completed: the duration and the speed once it took a second.
        {Record(3, 999, 100, 100, 0), std::string("100% complete")},
        {Record(3, 2500, 10000000, 10000000, 0),
         std::string("100% complete, Transfer completed in 2 seconds, average speed:    4.8 MB/second")},
        {Record(4, 2500, 10, 100, 0), std::string("Transfer aborted or canceled...")},
        {Record(5, 2500, 10, 100, 0), boost::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatProgressLine(c.record), c.line)
            << c.record.transferState << " " << c.record.elapsedTime << " " << c.record.bytesTransferred;
}

// The figures come from the peer: none of them may crash the display.
TEST(ProgressDisplay, FiguresBeyondReasonStayOnTheLine)
{
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    const double infinity = std::numeric_limits<double>::infinity();
    // The largest count times 100 does not fit in 64 bits, and infinity and NaN have no integer
    // value to convert to.
    const std::vector<TransferStatusRecord> records = {
        Record(1, 1000, most, 1, infinity),
        Record(1, 1000, -most, 1, -infinity),
        Record(1, 1000, 1, 1, std::numeric_limits<double>::quiet_NaN()),
        Record(3, most, most, most, 0),
    };
    for (const auto& record : records) {
        const auto line = FormatProgressLine(record);
        // Stops here when there is no line, as the next check dereferences it.
        ASSERT_TRUE(line);
        EXPECT_NE(line->find("complete"), std::string::npos) << *line;
    }
}

} // namespace
