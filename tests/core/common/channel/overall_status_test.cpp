/*
 * Checks a channel's status and the transfer record it carries as plain values: percentage,
 * finished states, defaults, disk lookup, copies, moves and equality. Most status tests take the
 * full set of parts from one helper struct, change a single part and build the status from it. The
 * identifiers are created once and shared by the helpers, so two unchanged statuses must compare
 * equal. Times are often given with different offsets to show that equality looks at the instant.
 */
#include "core/common/channel/overall_status.h"

#include "support/failure_text.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace Veltrane::Core::Common::Channel;
using Veltrane::Core::Types::Identifiers::ServerApplicationID;
using Veltrane::Core::Types::Identifiers::SessionID;
using Veltrane::Core::Types::Identifiers::TransferID;
using Veltrane::Core::Types::Job::PendingJobSnapshot;

// The identifiers are new in each run, so the tests compare against these constants, never against
// literal text. Creating them inside the helpers instead would make two calls of Make() unequal.
const SessionID Session = SessionID::NewID();
const ServerApplicationID Server = ServerApplicationID::NewID();
const TransferID Transfer = TransferID::NewID();
const Pal::Guid Client = Pal::Guid::NewGuid();

// Two calls with the same state give equal records: 50 of 200 bytes under the shared transfer ID,
// with the other fields left at their defaults.
TransferStatusRecord Record(std::uint32_t state)
{
    TransferStatusRecord record;
    record.transferID = Transfer;
    record.transferName = "nightly";
    record.bytesTransferred = 50;
    record.totalBytes = 200;
    record.transferState = state;
    return record;
}

// Only the name and the start vary; the fixed arguments keep two snapshots equal when their names
// and start instants agree.
PendingJobSnapshot Snapshot(const std::string& name, const Pal::Time::DateTimeOffset& start)
{
    return PendingJobSnapshot(Server.GetValue(), Client, 3, Veltrane::Core::Types::IO::ChannelType::Udp,
                              0, boost::none, true, start, name, "src", "dst", "", "Media");
}

// The parts of a status, so that each test can change one of them.
struct Parts {
    SessionID sessionID = Session;
    // The last argument is the offset in minutes, so this is 10:20:30 at +02:00, the instant
    // 08:20:30 UTC that the equality test uses.
    Pal::Time::DateTimeOffset connectionTime{2016, 5, 4, 10, 20, 30, 120};
    std::string userName = "alice";
    ServerApplicationID veltraneID = Server;
    std::string local = "10.0.0.1:30303";
    std::string remote = "10.0.0.2:51000";
    // The last number is the free space: the lookup test expects 400 for "Media".
    std::vector<DiskStatus> disks = {{"Media", 1000, 400}, {"Projects", 2000, 100}};
    boost::optional<std::int32_t> mountPointsVersion = 4;
    boost::optional<TransferStatusRecord> transfer = Record(TransferState::Running);
    std::vector<PendingJobSnapshot> snapshots = {Snapshot("queued", Pal::Time::DateTimeOffset(2016, 5, 4, 0))};

    // Can be called repeatedly, because the parts are copied. Each status gets its own allocated
    // record, so two results are equal only if records are compared by content and not by address.
    // An empty optional becomes a null record.
    OverallStatus Make() const
    {
        return OverallStatus(sessionID, connectionTime, userName, veltraneID, local, remote, disks,
                             mountPointsVersion,
                             transfer ? std::make_unique<TransferStatusRecord>(*transfer) : nullptr, snapshots);
    }
};

// The percentage follows the raw numbers: 300 of 200 bytes gives 150. A total of zero or below
// gives 0 instead of a division, as for 0/0 and 10/-5.
TEST(TransferStatusRecord, PercentCompleteIsNotClamped)
{
    struct Case {
        std::int64_t bytes;
        std::int64_t total;
        double percent;
    };
    for (const auto& c : std::vector<Case>{{50, 200, 25.0}, {0, 0, 0.0}, {10, -5, 0.0}, {300, 200, 150.0},
                                           {1, 3, 100.0 / 3.0}, {200, 200, 100.0}}) {
        TransferStatusRecord record;
        record.bytesTransferred = c.bytes;
        record.totalBytes = c.total;
        EXPECT_DOUBLE_EQ(record.GetPercentComplete(), c.percent) << c.bytes << "/" << c.total;
    }
}

TEST(TransferStatusRecord, DefaultsAndEquality)
{
    const TransferStatusRecord record;
    EXPECT_TRUE(record.transferID.IsEmpty());
    EXPECT_EQ(record.startTime, Pal::Time::DateTimeOffset());
    EXPECT_EQ(record.transferState, TransferState::Preparing);
    EXPECT_EQ(record.networkDirection, NetworkDirection::Send);
    // The direction of the data is optional and starts out unset, which is a different value from
    // either direction.
    EXPECT_FALSE(record.dataTransferDirection);

    auto a = Record(TransferState::Running);
    auto b = a;
    // 12:00 at an offset of 120 minutes and 10:00 at offset 0 are both 10:00 UTC, so the records
    // stay equal although their local times differ.
    a.startTime = Pal::Time::DateTimeOffset(2016, 5, 4, 12, 0, 0, 120);
    b.startTime = Pal::Time::DateTimeOffset(2016, 5, 4, 10, 0, 0, 0);
    EXPECT_EQ(a, b);
    // An unset optional is not equal to a set one; the records match again only after both hold
    // Download.
    b.dataTransferDirection = DataTransferDirection::Download;
    EXPECT_NE(a, b);
    a.dataTransferDirection = DataTransferDirection::Download;
    EXPECT_EQ(a, b);
    b.receiveBandwidth = Veltrane::Core::Types::Network::BandwidthBytesPerSecond(1.5);
    EXPECT_NE(a, b);
}

TEST(OverallStatus, TransferIsFinishedOnlyWhenCompletedOrAborted)
{
    Parts parts;
    // Without a transfer there is nothing to finish, so the answer is false and not a failure on
    // the null record.
    parts.transfer = boost::none;
    EXPECT_FALSE(parts.Make().IsTransferFinished());
    EXPECT_EQ(parts.Make().GetTransferStatus(), nullptr);
    // Goes through the raw state numbers 0 to 4 and asks both the status and the bare record, so
    // the two answers cannot drift apart.
    for (std::uint32_t state = 0; state <= 4; ++state) {
        parts.transfer = Record(state);
        const bool finished = state == TransferState::Completed || state == TransferState::Aborted;
        EXPECT_EQ(parts.Make().IsTransferFinished(), finished) << state;
        EXPECT_EQ(Record(state).IsFinished(), finished) << state;
    }
}

TEST(OverallStatus, DefaultHasEmptyIdentitiesAndNoTransfer)
{
    const OverallStatus status;
    EXPECT_TRUE(status.GetSessionID().IsEmpty());
    EXPECT_TRUE(status.GetVeltraneID().IsEmpty());
    // A default time is the Unix epoch at offset zero.
    EXPECT_EQ(status.GetConnectionTime().ToString(), "1970-01-01T00:00:00+00:00");
    EXPECT_EQ(status.GetUserName(), "");
    EXPECT_TRUE(status.GetDiskStatusList().empty());
    EXPECT_FALSE(status.GetMountPointsVersion());
    EXPECT_EQ(status.GetTransferStatus(), nullptr);
    EXPECT_TRUE(status.GetPendingJobsSnapshots().empty());
}

TEST(OverallStatus, TryGetDiskStatusIgnoresCase)
{
    const auto status = Parts().Make();
    const DiskStatus* found = nullptr;
    ASSERT_TRUE(status.TryGetDiskStatus("media", &found));
    ASSERT_NE(found, nullptr);
    // The entry keeps its stored spelling, whatever spelling was asked for.
    EXPECT_EQ(found->name, "Media");
    EXPECT_EQ(found->freeDiskSpace, 400u);
    // The pointer still holds the entry found above, so the null check after this call proves that
    // a miss resets it.
    EXPECT_FALSE(status.TryGetDiskStatus("Archive", &found));
    EXPECT_EQ(found, nullptr);
    // The name exists here, so the failure comes from the null result pointer alone.
    EXPECT_EQ(TestSupport::FailureOf([&] { status.TryGetDiskStatus("Media", nullptr); }), "Null pointer: result");
}

TEST(OverallStatus, CopiesShareTheRecordAndOutliveTheOriginal)
{
    // Held on the heap so that the test can destroy the original while the copy lives on.
    auto original = std::make_unique<OverallStatus>(Parts().Make());
    const TransferStatusRecord* record = original->GetTransferStatus();
    const OverallStatus copy = *original;
    // Compares addresses: copying a status must not duplicate its record.
    EXPECT_EQ(copy.GetTransferStatus(), record);
    // From here on the copy alone keeps the record alive; a copy that only borrowed the pointer
    // would leave it dangling.
    original.reset();
    ASSERT_NE(copy.GetTransferStatus(), nullptr);
    EXPECT_EQ(copy.GetTransferStatus()->transferName, "nightly");
    EXPECT_EQ(copy.GetDiskStatusList().size(), 2u);
}

TEST(OverallStatus, AMovedFromStatusKeepsItsRecord)
{
    // The source is moved from twice on purpose. If the first move emptied it, the assignment
    // would pass on an empty status and the checks on both would fail.
    OverallStatus source = Parts().Make();
    const OverallStatus constructed = std::move(source);
    OverallStatus assigned;
    assigned = std::move(source);
    // Pointers, because a list of values would check copies and not the three objects themselves.
    const std::vector<const OverallStatus*> values = {&source, &constructed, &assigned};
    for (const OverallStatus* status : values) {
        EXPECT_EQ(*status, Parts().Make());
        ASSERT_NE(status->GetTransferStatus(), nullptr);
        EXPECT_EQ(status->GetTransferStatus()->transferName, "nightly");
    }
}

TEST(OverallStatus, EqualityComparesInstantsAndEveryListedPart)
{
    const auto base = Parts().Make();
    Parts sameInstant;
    // Both times are rewritten with another offset: 10:20:30 at +02:00 becomes 08:20:30 UTC, and
    // the snapshot's midnight UTC becomes 02:00 at +02:00.
    sameInstant.connectionTime = Pal::Time::DateTimeOffset(2016, 5, 4, 8, 20, 30, 0);
    sameInstant.snapshots = {Snapshot("queued", Pal::Time::DateTimeOffset(2016, 5, 4, 2, 0, 0, 120))};
    EXPECT_EQ(base, sameInstant.Make());

    // Each entry spoils exactly one part, and its name tells which one equality missed. "Alice"
    // and "media" differ from the base only in case: equality respects case although the disk
    // lookup ignores it.
    const std::vector<std::pair<const char*, std::function<void(Parts&)>>> changes = {
        {"session", [](Parts& p) { p.sessionID = SessionID::NewID(); }},
        {"time", [](Parts& p) { p.connectionTime = p.connectionTime.AddSeconds(1); }},
        {"user", [](Parts& p) { p.userName = "Alice"; }},
        {"server", [](Parts& p) { p.veltraneID = ServerApplicationID::NewID(); }},
        {"local", [](Parts& p) { p.local = "10.0.0.1:1"; }},
        {"remote", [](Parts& p) { p.remote = "10.0.0.3:51000"; }},
        {"disk name", [](Parts& p) { p.disks[0].name = "media"; }},
        {"disk free", [](Parts& p) { p.disks[1].freeDiskSpace = 99; }},
        {"disk count", [](Parts& p) { p.disks.pop_back(); }},
        {"no transfer", [](Parts& p) { p.transfer = boost::none; }},
        {"transfer bytes", [](Parts& p) { p.transfer->bytesTransferred = 51; }},
        {"snapshots", [](Parts& p) { p.snapshots.clear(); }},
    };
    for (const auto& [name, change] : changes) {
        // Fresh parts for each change; with shared ones an earlier difference would hide a later
        // one that equality overlooks.
        Parts parts;
        change(parts);
        EXPECT_NE(base, parts.Make()) << name;
    }
}

} // namespace
