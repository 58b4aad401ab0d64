/*
 * Exercises UploadData against a fake transfer that records calls in place of sending anything,
 * then checks how PendingJobSnapshot compares start times. On Start a job passes its settings to
 * Upload and keeps the returned transfer and session IDs. It counts as active while its session is
 * still the transfer's current one, so the tests imitate a reconnect by putting a new ID in
 * currentSession. That field, the two call lists and failUpload are the state shared between the
 * fake and the tests.
 */
#include "core/types/job/upload_data.h"

#include "core/types/job/pending_job_snapshot.h"
#include "core/types/job/transfer.h"
#include "support/failure_text.h"

#include <boost/optional/optional_io.hpp>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace Veltrane::Core::Types;
using Identifiers::SessionID;
using Identifiers::TransferID;
using Identifiers::TransferSessionIDs;
using Job::UploadData;
using Network::BandwidthBitsPerSecond;

// Records what a job asks of its transfer.
class FakeTransfer : public Job::ITransfer {
public:
    // The members stand in the order of Upload's parameters, because the record is filled by
    // position. Swapping two strings here would still compile and would mislabel the recorded
    // values.
    struct UploadCall {
        std::string transferName, sourceLabel, destinationLabel;
        std::vector<boost::filesystem::path> sources;
        std::string mountPoint, remoteDirectory;
        boost::optional<BandwidthBitsPerSecond> limit;
        bool recursive;
    };

    TransferSessionIDs Upload(const std::string& transferName, const std::string& sourceLabel,
                              const std::string& destinationLabel, const std::vector<boost::filesystem::path>& sources,
                              const std::string& mountPoint, const std::string& remoteDirectory,
                              const boost::optional<BandwidthBitsPerSecond>& limit, bool recursive) override
    {
        // The call is recorded before the failure check, so uploads also counts attempts that
        // throw.
        uploads.push_back({transferName, sourceLabel, destinationLabel, sources, mountPoint, remoteDirectory, limit,
                           recursive});
        if (failUpload)
            throw Pal::RuntimeException("Closed, not connected or trying to reconnect.");
        // A successful upload gets a new session and makes it current, so the job that receives
        // these IDs is active until currentSession is replaced. A failed upload leaves
        // currentSession as it was.
        currentSession = SessionID::NewID();
        return TransferSessionIDs(TransferID::NewID(), currentSession);
    }
    TransferSessionIDs Download(const std::string&, const std::string&, const std::string&, const std::string&,
                                const std::vector<std::string>&, const std::string&,
                                const boost::optional<BandwidthBitsPerSecond>&, bool) override
    {
        // Throws so that a job that asks for a download by mistake does not go unnoticed.
        throw Pal::RuntimeException("not used");
    }
    bool CancelTransfer(const TransferID&) override { return false; }
    bool IsCurrentSession(const SessionID& sessionID) override { return sessionID == currentSession; }
    bool WaitForTransferEnd(const TransferID&, std::chrono::milliseconds) override { return true; }
    boost::optional<std::uint32_t> GetTransferEndState(const TransferID&) override { return boost::none; }
    void SetDynamicBandwidth(const boost::optional<BandwidthBitsPerSecond>& limit) override
    {
        bandwidths.push_back(limit);
    }
    // Reports no limit whatever was set, so a limit read back from a job has to come from the job
    // itself.
    boost::optional<BandwidthBitsPerSecond> GetDynamicBandwidth() override { return boost::none; }
    boost::optional<std::int32_t> GetUdpMtu() override { return boost::none; }
    void SetUdpMtu(std::int32_t) override {}

    std::vector<UploadCall> uploads;
    std::vector<boost::optional<BandwidthBitsPerSecond>> bandwidths;
    SessionID currentSession;
    bool failUpload = false;
};

// googletest builds a new fixture for each test, so IDs, recorded calls and the failure flag do
// not carry over. The transfer is shared: the job works through it while the test inspects and
// steers the same object.
struct UploadJob : testing::Test {
    std::unique_ptr<UploadData> MakeJob(const boost::optional<BandwidthBitsPerSecond>& proposed = boost::none)
    {
        return std::make_unique<UploadData>(server, client, "watch", "Local", "Server", "", "Media", 2, transfer,
                                            std::vector<boost::filesystem::path>{"/watch/a.mov", "/watch/b.mov"},
                                            "incoming", proposed, true);
    }

    Pal::Guid server = Pal::Guid::NewGuid();
    Pal::Guid client = Pal::Guid::NewGuid();
    std::shared_ptr<FakeTransfer> transfer = std::make_shared<FakeTransfer>();
};

TEST_F(UploadJob, StartUploadsThroughTheTransferAndKeepsTheIDs)
{
    auto job = MakeJob(BandwidthBitsPerSecond(10'000'000));
    EXPECT_FALSE(job->IsStarted());
    EXPECT_FALSE(job->GetTransferID());
    EXPECT_TRUE(job->IsUpload());

    ASSERT_TRUE(job->Start());
    ASSERT_EQ(transfer->uploads.size(), 1u);
    const auto& call = transfer->uploads[0];
    EXPECT_EQ(call.transferName, "watch");
    EXPECT_EQ(call.sourceLabel, "Local");
    EXPECT_EQ(call.destinationLabel, "Server");
    EXPECT_EQ(call.sources, job->GetSourcePaths());
    EXPECT_EQ(call.mountPoint, "Media");
    EXPECT_EQ(call.remoteDirectory, "incoming");
    EXPECT_EQ(call.limit, boost::make_optional(BandwidthBitsPerSecond(10'000'000)));
    EXPECT_TRUE(call.recursive);
    EXPECT_TRUE(job->IsStarted());
    EXPECT_TRUE(job->IsActiveInCurrentSession());
    EXPECT_EQ(*job->GetSessionID(), transfer->currentSession);
}

TEST_F(UploadJob, StartDoesNothingWhileActiveAndRestartsInANewSession)
{
    auto job = MakeJob();
    ASSERT_TRUE(job->Start());
    // The session of the first upload is still current, so the second Start returns false and asks
    // nothing more of the transfer.
    EXPECT_FALSE(job->Start());
    EXPECT_EQ(transfer->uploads.size(), 1u);

    // The client reconnected: the job's session is no longer the current one.
    const auto firstTransfer = *job->GetTransferID();
    transfer->currentSession = SessionID::NewID();
    EXPECT_FALSE(job->IsActiveInCurrentSession());
    EXPECT_TRUE(job->Start());
    EXPECT_EQ(transfer->uploads.size(), 2u);
    EXPECT_NE(*job->GetTransferID(), firstTransfer);
}

TEST_F(UploadJob, AFailedUploadKeepsThePreviousIDs)
{
    auto job = MakeJob();
    transfer->failUpload = true;
    EXPECT_EQ(TestSupport::FailureOf([&] { job->Start(); }), "Closed, not connected or trying to reconnect.");
    EXPECT_FALSE(job->IsStarted());

    transfer->failUpload = false;
    ASSERT_TRUE(job->Start());
    const auto ids = std::make_pair(*job->GetTransferID(), *job->GetSessionID());
    // The session has to change first: while it is current, Start returns false without reaching
    // Upload, and nothing would throw.
    transfer->currentSession = SessionID::NewID();
    transfer->failUpload = true;
    EXPECT_THROW(job->Start(), Pal::RuntimeException);
    EXPECT_EQ(std::make_pair(*job->GetTransferID(), *job->GetSessionID()), ids);
}

TEST_F(UploadJob, ADynamicLimitSetWhileQueuedIsAppliedAgainWhenStarted)
{
    const auto limit = boost::make_optional(BandwidthBitsPerSecond(20'000'000));
    auto job = MakeJob();
    job->SetDynamicBandwidth(limit);
    EXPECT_EQ(job->GetDynamicBandwidth(), limit);
    ASSERT_TRUE(job->Start());
    // The first entry is forwarded by SetDynamicBandwidth while the job is still queued, the
    // second comes from Start.
    EXPECT_EQ(transfer->bandwidths, (std::vector<boost::optional<BandwidthBitsPerSecond>>{limit, limit}));

    // Clearing it reaches the transfer; a later start applies nothing more.
    job->SetDynamicBandwidth(boost::none);
    EXPECT_FALSE(job->GetDynamicBandwidth());
    // Makes the job inactive so that the next Start really uploads again. The list then holds
    // three entries, the last being the empty one from the clearing call.
    transfer->currentSession = SessionID::NewID();
    ASSERT_TRUE(job->Start());
    EXPECT_EQ(transfer->bandwidths,
              (std::vector<boost::optional<BandwidthBitsPerSecond>>{limit, limit, boost::none}));
}

TEST_F(UploadJob, NeedsATransfer)
{
    // The constructor itself refuses a null transfer, so the failure appears before Start could be
    // called.
    EXPECT_EQ(TestSupport::FailureOf([&] {
                  UploadData(server, client, "n", "s", "d", "", "Media", 1, nullptr, {}, "", boost::none, false);
              }),
              "Null pointer: transfer");
}

TEST(PendingJobSnapshot, StartTimesCompareAsInstants)
{
    const auto server = Pal::Guid::NewGuid();
    const auto client = Pal::Guid::NewGuid();
    // Varies the start and the limit alone, so an inequality below comes from one of these two.
    auto make = [&](const Pal::Time::DateTimeOffset& start, const boost::optional<BandwidthBitsPerSecond>& limit) {
        return Job::PendingJobSnapshot(server, client, 2, IO::ChannelType::Tcp, 0, limit, false, start, "n", "s",
                                       "d", "", "Media");
    };
    const Pal::Time::DateTimeOffset utc(2016, 5, 4, 10, 0, 0, 0);
    // The last argument is the offset in minutes: 12:00 at +120 is 10:00 UTC, the same instant as
    // utc although the clock fields differ.
    const Pal::Time::DateTimeOffset plusTwo(2016, 5, 4, 12, 0, 0, 120);
    EXPECT_EQ(make(utc, boost::none), make(plusTwo, boost::none));
    EXPECT_NE(make(utc, boost::none), make(utc.AddSeconds(1), boost::none));
    EXPECT_NE(make(utc, boost::none), make(utc, BandwidthBitsPerSecond(1)));
}

} // namespace
