// Two data channels connected by a real tributary of the reliable UDP
// transport on loopback.

#include "loopback_transfer.h"
#include "pal/network/network_test_support.h"
#include "support/temp_dir.h"
#include "transfer_tree.h"
#include "udt_loopback.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ChannelTest {
namespace {

using Channel::TransferState::Aborted;
using Channel::TransferState::Completed;

struct UdpEnds {
    explicit UdpEnds(ChannelEnd::Options senderOptions = {}, ChannelEnd::Options receiverOptions = {})
        : pair(ConnectUdtOverLoopback()),
          sender(std::move(pair.client), std::move(senderOptions)),
          receiver(std::move(pair.server), std::move(receiverOptions))
    {
    }

    ConnectedUdtPair pair;
    ChannelEnd sender;
    ChannelEnd receiver;
};

TEST(DataChannelUdpTransfer, MovesAFolderTreeByteIdentical)
{
    TestSupport::TempDir source;
    TestSupport::TempDir destination;
    const fs::path tree = MakeMixedTree(source.Path(), 300);
    TransferPlans plans = PlanTransfer({tree.string()}, destination.Path());
    ASSERT_GE(plans.sending.GetSegmentCount(), 2);
    const std::size_t entries = plans.sending.GetFiles().size();

    UdpEnds ends;
    ASSERT_TRUE(RunTransfer(ends.sender, ends.receiver, std::move(plans), TransferTimeout));

    EXPECT_EQ(ends.sender.GetState(), Completed);
    EXPECT_EQ(ends.receiver.GetState(), Completed);
    ExpectSameTree(tree, fs::path(destination.Path()) / "tree");
    EXPECT_TRUE(PartFilesBelow(destination.Path()).empty());
    ASSERT_EQ(ends.receiver.EndReports(), 1);
    EXPECT_EQ(ends.receiver.Record()->GetFaultString(), "");
    EXPECT_EQ(ends.receiver.ReportedEntries().size(), entries);
}

// Closing a socket of the transport drops what the peer has not
// acknowledged: a sender that completed may close at once.
TEST(DataChannelUdpTransfer, SenderThatCompletedMayCloseAtOnce)
{
    TestSupport::TempDir source;
    TestSupport::TempDir destination;
    // Larger than the socket buffers, so that data is still on its way
    // when the sender has handed over the last byte.
    WritePatternFile(fs::path(source.Path()) / "one.bin", 12 * MiB + 5, 3);
    TransferPlans plans = PlanTransfer({source / "one.bin"}, destination.Path());

    UdpEnds ends;
    const TransferID transferID = TransferID::NewID();
    ends.receiver.Open(1, std::move(plans.receiving), transferID);
    ends.sender.Open(0, std::move(plans.sending), transferID);
    ASSERT_TRUE(ends.sender.WaitForEnd(TransferTimeout));
    EXPECT_EQ(ends.sender.GetState(), Completed);
    ends.sender.Stop();

    ASSERT_TRUE(ends.receiver.WaitForEnd(TransferTimeout));
    EXPECT_EQ(ends.receiver.GetState(), Completed);
    EXPECT_TRUE(SameContents(source / "one.bin", destination / "one.bin"));
}

TEST(DataChannelUdpTransfer, ResumesAnInterruptedTransferFromItsPartFiles)
{
    TestSupport::TempDir source;
    TestSupport::TempDir destination;
    const fs::path tree = fs::path(source.Path()) / "tree";
    WritePatternFile(tree / "1 first.bin", 3 * MiB, 1);
    WritePatternFile(tree / "2 spans.bin", 35 * MiB + 17, 2);
    WritePatternFile(tree / "3 later.bin", 4 * MiB, 3);

    {
        // Well after the first segment: more than the socket buffers hold,
        // so that the first segment has been acknowledged by then.
        UdpEnds ends(CutAfter(40 * MiB));
        ASSERT_TRUE(RunTransfer(ends.sender, ends.receiver, PlanTransfer({tree.string()}, destination.Path()),
                                TransferTimeout));
        EXPECT_EQ(ends.sender.GetState(), Aborted);
        EXPECT_EQ(ends.receiver.GetState(), Aborted);
    }
    const fs::path copy = fs::path(destination.Path()) / "tree";
    ASSERT_TRUE(fs::exists(copy / "2 spans.bin.veltrane_part"));
    EXPECT_FALSE(fs::exists(copy / "2 spans.bin"));
    EXPECT_FALSE(fs::exists(copy / "3 later.bin"));

    TransferPlans plans = PlanTransfer({tree.string()}, destination.Path());
    EXPECT_GE(plans.receiving.GetResumedBytes(), 29 * MiB);
    UdpEnds ends;
    ASSERT_TRUE(RunTransfer(ends.sender, ends.receiver, std::move(plans), TransferTimeout));
    EXPECT_EQ(ends.receiver.GetState(), Completed);
    EXPECT_TRUE(PartFilesBelow(destination.Path()).empty());
    ExpectSameTree(tree, copy);
}

} // namespace
} // namespace ChannelTest
