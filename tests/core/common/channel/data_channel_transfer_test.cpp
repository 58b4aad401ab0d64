// Two data channels connected by a real TCP tributary on loopback.

#include "loopback_transfer.h"
#include "pal/network/network_test_support.h"
#include "support/temp_dir.h"
#include "transfer_tree.h"

#include <gtest/gtest.h>

#include <boost/optional/optional_io.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace ChannelTest {
namespace {

using Channel::TransferState::Aborted;
using Channel::TransferState::Completed;

ChannelEnd::Options Plain()
{
    return {};
}

// ChannelEnd hands this flag both to its disk segment processor and to the channel's Open, so one
// option covers the whole end.
ChannelEnd::Options Simulated()
{
    ChannelEnd::Options options;
    options.simulated = true;
    return options;
}


// The client socket sends and the server socket receives. Member order matters: `pair` is declared
// first so that it is connected before the two ends move their sockets out of it, and afterwards
// it holds only moved-from sockets. Destruction runs in reverse, so the receiver is stopped before
// the sender.
struct Ends {
    explicit Ends(ChannelEnd::Options senderOptions = Plain(), ChannelEnd::Options receiverOptions = Plain())
        : pair(NetworkTest::ConnectOverLoopback()),
          sender(std::move(pair.client), std::move(senderOptions)),
          receiver(std::move(pair.server), std::move(receiverOptions))
    {
    }

    NetworkTest::ConnectedPair pair;
    ChannelEnd sender;
    ChannelEnd receiver;
};

// The receiving end ended aborted and reported that once.
void ExpectReceiverAborted(const ChannelEnd& receiver)
{
    EXPECT_EQ(receiver.GetState(), Aborted);
    // The end report stores the record and raises the count under one lock, so a count of 1
    // guarantees that the optional below holds a value. A failure here leaves only this helper;
    // the calling test goes on.
    ASSERT_EQ(receiver.EndReports(), 1);
    EXPECT_EQ(receiver.Record()->GetTransferState(), Aborted);
}

// Adds the sizes noted at listing time, for every entry; unlike FileCount it does not leave
// folders out.
std::int64_t FileBytes(const Filer::WorkUnitList& plan)
{
    std::int64_t bytes = 0;
    for (const auto& entry : plan.GetFiles())
        bytes += entry.fileInformation.GetSize();
    return bytes;
}

// Folders are left out because the ends report finished files by path only for files, whereas
// ReportedEntries is compared with the full entry count.
std::size_t FileCount(const Filer::WorkUnitList& plan)
{
    return static_cast<std::size_t>(std::count_if(plan.GetFiles().begin(), plan.GetFiles().end(),
                                                  [](const auto& entry) { return !entry.fileInformation.IsDirectory(); }));
}

TEST(DataChannelTransfer, MovesAFolderTreeByteIdentical)
{
    TestSupport::TempDir source;
    TestSupport::TempDir destination;
    const fs::path tree = MakeMixedTree(source.Path(), 1500);
    TransferPlans plans = PlanTransfer({tree.string()}, destination.Path());
    // These figures must be taken now, since RunTransfer moves both plans away.
    const std::int64_t bytes = FileBytes(plans.sending);
    const std::size_t files = FileCount(plans.sending);
    const std::size_t entries = plans.sending.GetFiles().size();
    // At least three segments, so that the run crosses segment boundaries and has one segment that
    // is neither first nor last.
    ASSERT_GT(plans.sending.GetSegmentCount(), 2);

    Ends ends;
    ASSERT_TRUE(RunTransfer(ends.sender, ends.receiver, std::move(plans), TransferTimeout));

    EXPECT_EQ(ends.sender.GetState(), Completed);
    EXPECT_EQ(ends.receiver.GetState(), Completed);
    ExpectSameTree(tree, fs::path(destination.Path()) / "tree");
    EXPECT_TRUE(PartFilesBelow(destination.Path()).empty());

    // Only the receiving end calls back with a transfer record; the sender's counter stays at 0
    // even after success.
    EXPECT_EQ(ends.sender.EndReports(), 0);
    ASSERT_EQ(ends.receiver.EndReports(), 1);
    const auto record = ends.receiver.Record();
    EXPECT_EQ(record->GetTransferState(), Completed);
    EXPECT_EQ(record->GetBytesToOrFromDisk(), bytes);
    EXPECT_EQ(record->GetFaultString(), "");
    EXPECT_EQ(ends.receiver.ReportedEntries().size(), entries);
    EXPECT_EQ(ends.receiver.CompletedFiles().size(), files);
    EXPECT_TRUE(ends.receiver.UnfinishedFiles().empty());
    // Every file the sender read is reported sent, none unfinished.
    EXPECT_EQ(ends.sender.SentFiles().size(), files);
    EXPECT_TRUE(ends.sender.UnfinishedFiles().empty());
}

TEST(DataChannelTransfer, ReceiverStatusEndsWithEveryByte)
{
    TestSupport::TempDir source;
    TestSupport::TempDir destination;
    // The odd 5 bytes keep the length from being a whole number of MiB, so a status rounded to
    // blocks would not match.
    WritePatternFile(fs::path(source.Path()) / "one.bin", 3 * MiB + 5, 7);
    TransferPlans plans = PlanTransfer({source / "one.bin"}, destination.Path());
    const std::int64_t total = plans.receiving.GetStreamLength();

    Ends ends;
    // Opened by hand because RunTransfer stops both ends before it returns, while the status here
    // is read from channels that are still open. Both ends must get the same ID.
    const TransferID transferID = TransferID::NewID();
    ends.receiver.Open(1, std::move(plans.receiving), transferID);
    ends.sender.Open(0, std::move(plans.sending), transferID);
    ASSERT_TRUE(ends.receiver.WaitForEnd(TransferTimeout));

    Channel::TransferStatusRecord status;
    ASSERT_TRUE(ends.receiver.GetChannel().GetStatus(status));
    EXPECT_EQ(status.transferState, Completed);
    EXPECT_EQ(status.transferID, transferID);
    EXPECT_EQ(status.bytesTransferred, total);
    EXPECT_EQ(status.totalBytes, total);
    // The receiver was opened with network direction 1, so the 0 expected here is a separate value
    // and not that argument.
    EXPECT_EQ(status.dataTransferDirection, boost::make_optional<std::uint32_t>(0));
    // The sending end leaves the live figures to the receiver.
    EXPECT_FALSE(ends.sender.GetChannel().GetStatus(status));
}

TEST(DataChannelTransfer, SenderKeepsToItsBandwidthLimit)
{
    TestSupport::TempDir source;
    TestSupport::TempDir destination;
    WritePatternFile(fs::path(source.Path()) / "one.bin", 2 * MiB, 9);
    ChannelEnd::Options limited;
    limited.limit = BandwidthBitsPerSecond(80000000); // 2 MiB take about 0.2 s
    Ends ends(std::move(limited));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunTransfer(ends.sender, ends.receiver, PlanTransfer({source / "one.bin"}, destination.Path()),
                            TransferTimeout));
    // 2 MiB are 16,777,216 bits, which take about 210 ms at 80,000,000 bits per second. The bound
    // of 150 ms leaves room for an initial burst. There is no tight upper bound, because planning
    // and disk work fall inside the measured time too.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(ends.receiver.GetState(), Completed);
    EXPECT_TRUE(SameContents(source / "one.bin", destination / "one.bin"));
}

TEST(DataChannelTransfer, ResumesAnInterruptedTransferFromItsPartFiles)
{
    TestSupport::TempDir source;
    TestSupport::TempDir destination;
    const fs::path tree = fs::path(source.Path()) / "tree";
    // The checks need the files to travel in name order. The second then covers roughly 3 MiB to
    // 48 MiB of the stream, so a cut at 40 MiB falls inside it.
    WritePatternFile(tree / "1 first.bin", 3 * MiB, 1);
    WritePatternFile(tree / "2 spans.bin", 45 * MiB + 17, 2);
    WritePatternFile(tree / "3 later.bin", 2 * MiB, 3);
    // A part file whose file the source does not have.
    const fs::path ghost = fs::path(destination.Path()) / "tree" / "ghost.bin.veltrane_part";
    WritePatternFile(ghost, 9000, 4);

    {
        Ends ends(CutAfter(40 * MiB));
        // True means that both runs ended in time, not that they succeeded, so it is expected for
        // a transfer that was cut as well.
        ASSERT_TRUE(RunTransfer(ends.sender, ends.receiver, PlanTransfer({tree.string()}, destination.Path()),
                                TransferTimeout));
        ExpectReceiverAborted(ends.receiver);
    }
    const fs::path spansPart = fs::path(destination.Path()) / "tree" / "2 spans.bin.veltrane_part";
    ASSERT_TRUE(fs::exists(spansPart));
    // Data gathers under the part name, and the final name must not appear before the file is
    // whole.
    EXPECT_FALSE(fs::exists(fs::path(destination.Path()) / "tree" / "2 spans.bin"));

    TransferPlans plans = PlanTransfer({tree.string()}, destination.Path());
    // 29 MiB of the second file after the 3 MiB of the first make 32 MiB, well below the 40 MiB
    // sent. The bound stays under the cut because a segment that arrives incomplete is not
    // written.
    EXPECT_GE(plans.receiving.GetResumedBytes(), 29 * MiB);
    // Both plans apply the same resume data. If the offsets differed, the sender would skip other
    // bytes than the receiver expects.
    EXPECT_EQ(plans.receiving.GetResumedBytes(), plans.sending.GetResumedBytes());
    Ends ends;
    ASSERT_TRUE(RunTransfer(ends.sender, ends.receiver, std::move(plans), TransferTimeout));
    EXPECT_EQ(ends.receiver.GetState(), Completed);

    // A part file that matches nothing in the plan is neither used nor removed. It is deleted by
    // hand below, as the source tree has no counterpart for it.
    EXPECT_EQ(PartFilesBelow(destination.Path()), std::vector<std::string>{"tree/ghost.bin.veltrane_part"});
    EXPECT_EQ(fs::file_size(ghost), 9000u);
    fs::remove(ghost);
    ExpectSameTree(tree, fs::path(destination.Path()) / "tree");
}

TEST(DataChannelTransfer, ShortReadAtTheSenderAbortsTheTransfer)
{
    TestSupport::TempDir source;
    TestSupport::TempDir destination;
    const fs::path tree = fs::path(source.Path()) / "tree";
    WritePatternFile(tree / "a.bin", 100000, 1);
    WritePatternFile(tree / "b shrinks.bin", 3 * MiB, 2);
    WritePatternFile(tree / "c.bin", 5000, 3);
    // The plan keeps the 3 MiB size from this listing, so the sender later finds 2 MiB less than
    // it has promised.
    TransferPlans plans = PlanTransfer({tree.string()}, destination.Path());
    // The file shrinks between listing and sending.
    fs::resize_file(tree / "b shrinks.bin", MiB);

    Ends ends;
    ASSERT_TRUE(RunTransfer(ends.sender, ends.receiver, std::move(plans), TransferTimeout));

    EXPECT_EQ(ends.sender.GetState(), Aborted);
    ExpectReceiverAborted(ends.receiver);
    const fs::path copy = fs::path(destination.Path()) / "tree";
    EXPECT_FALSE(fs::exists(copy / "b shrinks.bin"));
    EXPECT_FALSE(fs::exists(copy / "c.bin"));
    // Not even a.bin counts as complete, though it could be read in full. The three files come to
    // about 3.1 MiB and share a segment, which never arrives whole.
    EXPECT_TRUE(ends.receiver.CompletedFiles().empty());
}

TEST(DataChannelTransfer, FailedRenameAbortsTheTransfer)
{
    TestSupport::TempDir source;
    TestSupport::TempDir destination;
    const fs::path tree = fs::path(source.Path()) / "tree";
    WritePatternFile(tree / "a.bin", 100000, 1);
    WritePatternFile(tree / "b.bin", 200000, 2);
    WritePatternFile(tree / "c.bin", 300000, 3);
    // The final name of b is taken by a folder that is not empty.
    const fs::path copy = fs::path(destination.Path()) / "tree";
    WritePatternFile(copy / "b.bin" / "inside", 10, 4);

    Ends ends;
    ASSERT_TRUE(RunTransfer(ends.sender, ends.receiver, PlanTransfer({tree.string()}, destination.Path()),
                            TransferTimeout));

    // The sender's state is left unchecked: it can have handed over all 600,000 bytes before the
    // rename fails at the other end.
    ExpectReceiverAborted(ends.receiver);
    const auto record = ends.receiver.Record();
    ASSERT_TRUE(record);
    EXPECT_NE(record->GetFaultString().find("Cannot rename part file"), std::string::npos)
        << record->GetFaultString();
    EXPECT_TRUE(fs::is_directory(copy / "b.bin"));
    // The data of b stays under its part name, and the failure ends the run before c gets its
    // final name.
    EXPECT_TRUE(fs::exists(copy / "b.bin.veltrane_part"));
    EXPECT_FALSE(fs::exists(copy / "c.bin"));
    // Work finished before the failure stands: a.bin keeps its final name, and the record lists
    // that one entry rather than the three planned.
    EXPECT_EQ(ends.receiver.CompletedFiles(), std::vector<std::string>{(copy / "a.bin").string()});
    EXPECT_EQ(ends.receiver.ReportedEntries().size(), 1u);
}

TEST(DataChannelTransfer, PeerDisconnectingMidSegmentAbortsTheTransfer)
{
    TestSupport::TempDir source;
    TestSupport::TempDir destination;
    const fs::path tree = fs::path(source.Path()) / "tree";
    WritePatternFile(tree / "a.bin", 2 * MiB, 1);
    WritePatternFile(tree / "b.bin", 6 * MiB, 2);

    // 5 MiB take in all of a.bin and about half of b.bin, so the connection breaks with the
    // segment partly sent.
    Ends ends(CutAfter(5 * MiB));
    ASSERT_TRUE(RunTransfer(ends.sender, ends.receiver, PlanTransfer({tree.string()}, destination.Path()),
                            TransferTimeout));

    EXPECT_EQ(ends.sender.GetState(), Aborted);
    ExpectReceiverAborted(ends.receiver);
    EXPECT_EQ(ends.receiver.Record()->GetFaultString(), "Problem writing segment");
    // One segment holds both files: neither is written.
    const fs::path copy = fs::path(destination.Path()) / "tree";
    EXPECT_FALSE(fs::exists(copy / "a.bin"));
    EXPECT_FALSE(fs::exists(copy / "b.bin"));
    EXPECT_TRUE(ends.receiver.CompletedFiles().empty());
}

TEST(DataChannelTransfer, SimulatedTransferTouchesNoFile)
{
    TestSupport::TempDir source;
    TestSupport::TempDir destination;
    const fs::path tree = fs::path(source.Path()) / "tree";
    WritePatternFile(tree / "a.bin", 300000, 1);
    fs::create_directories(tree / "folder");
    const fs::path stale = fs::path(destination.Path()) / "tree" / "a.bin.veltrane_part";
    WritePatternFile(stale, 3000, 2); // shorter than a page: resumes from 0
    TransferPlans plans = PlanTransfer({tree.string()}, destination.Path());
    // Resuming from 0 means that a real run would write this part file from its start, which makes
    // its unchanged size below a meaningful check.
    ASSERT_EQ(plans.receiving.GetResumedBytes(), 0);

    Ends ends(Simulated(), Simulated());
    ASSERT_TRUE(RunTransfer(ends.sender, ends.receiver, std::move(plans), TransferTimeout));

    EXPECT_EQ(ends.receiver.GetState(), Completed);
    // A simulated run completes without an end report, so the state is the only sign of success.
    EXPECT_EQ(ends.receiver.EndReports(), 0);
    // A created a.bin or "folder" would raise this count above 2.
    EXPECT_EQ(ListTree(destination.Path()).size(), 2u); // tree and the stale part file
    EXPECT_EQ(fs::file_size(stale), 3000u);
    EXPECT_TRUE(ends.receiver.CompletedFiles().empty());
}

} // namespace
} // namespace ChannelTest
