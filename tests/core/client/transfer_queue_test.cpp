/*
 * Checks the order, ownership and lookup rules of the job queue. The fixture gives each test a
 * fresh queue; its Add hands a new job to the queue and returns a raw pointer, which the test
 * compares with what the queue gives back. A job writes its name into the fixture's list as it is
 * destroyed, so a test sees which jobs went and in what order.
 */
#include "core/client/transfer_queue.h"

#include "core/client/local_client.h"

#include "core/types/job/upload_data.h"
#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Veltrane::Core::Client {
namespace {

using Types::Identifiers::SessionID;
using Types::Identifiers::TransferID;
using Types::Job::IUploadDownload;
using Types::Job::UploadData;

// Jobs need a client to run on; these never run.
std::shared_ptr<Types::Job::ITransfer> AnyClient()
{
    // Made on the first call and then shared, so the jobs of all tests point at the same client.
    static const auto client = std::make_shared<LocalClient>(Types::Identifiers::ClientApplicationID::NewID());
    return client;
}

// An upload job that counts its own destruction.
class CountedJob : public UploadData {
public:
    CountedJob(const std::string& name, std::vector<std::string>* destroyed)
        : UploadData(Pal::Guid::NewGuid(), Pal::Guid::NewGuid(), name, "source", "destination", "local", "share", 1,
                     AnyClient(), {}, "folder", boost::none, false),
          destroyed_(destroyed)
    {
    }
    // The base part is still whole while this body runs, so GetName still answers.
    ~CountedJob() override { destroyed_->push_back(GetName()); }

private:
    std::vector<std::string>* destroyed_;
};

class TransferQueueTest : public testing::Test {
protected:
    CountedJob* Add(const std::string& name)
    {
        auto job = std::make_unique<CountedJob>(name, &destroyed_);
        CountedJob* raw = job.get();
        // The queue owns the job from here on; the raw pointer is good only until the queue
        // destroys it.
        queue_->Enqueue(std::move(job));
        return raw;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        // 100 is more than a test here queues, so no name is cut off.
        for (const auto& snapshot : queue_->Snapshots(100, Types::IO::ChannelType::Tcp))
            names.push_back(snapshot.GetName());
        return names;
    }

    // Declared before the queue so that it is destroyed after it: jobs still queued at the end of
    // a test write their names here.
    std::vector<std::string> destroyed_;
    std::unique_ptr<TransferQueue> queue_ = std::make_unique<TransferQueue>();
};

TEST_F(TransferQueueTest, AnEmptyQueueHasNothingToGive)
{
    // A pointer that is not null and is never followed, so that the null seen afterwards must have
    // been written by the call.
    IUploadDownload* job = reinterpret_cast<IUploadDownload*>(this);
    EXPECT_FALSE(queue_->Peek(&job));
    EXPECT_EQ(job, nullptr);
    job = reinterpret_cast<IUploadDownload*>(this);
    EXPECT_FALSE(queue_->Find(TransferID::NewID(), &job));
    EXPECT_EQ(job, nullptr);
    EXPECT_EQ(queue_->GetCount(), 0u);
}

TEST_F(TransferQueueTest, RemovingAJobKeepsTheOthersInOrderAndDestroysIt)
{
    CountedJob* first = Add("first");
    // Kept as the interface pointer because Remove sets the caller's own variable to null.
    IUploadDownload* second = Add("second");
    Add("third");
    IUploadDownload* front = nullptr;
    EXPECT_TRUE(queue_->Peek(&front));
    EXPECT_EQ(front, first);

    queue_->Remove(second);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(destroyed_, std::vector<std::string>{"second"});
    EXPECT_EQ(Names(), (std::vector<std::string>{"first", "third"}));
}

TEST_F(TransferQueueTest, RemovingAJobThatIsNotQueuedChangesNothing)
{
    Add("queued");
    // This job lives on the stack, so the queue must neither delete it nor clear the pointer to
    // it. Its own name enters the list only after the last check.
    CountedJob outside("outside", &destroyed_);
    IUploadDownload* pointer = &outside;
    queue_->Remove(pointer);
    EXPECT_EQ(pointer, &outside);
    EXPECT_EQ(queue_->GetCount(), 1u);
    EXPECT_TRUE(destroyed_.empty());
}

TEST_F(TransferQueueTest, FindsTheFirstStartedJobWithTheTransferID)
{
    const TransferID id = TransferID::NewID();
    Add("not started");
    CountedJob* started = Add("started");
    CountedJob* again = Add("same transfer");
    started->SetTransferSessionIDs(id, SessionID::NewID());
    again->SetTransferSessionIDs(id, SessionID::NewID());

    IUploadDownload* found = nullptr;
    EXPECT_TRUE(queue_->Find(id, &found));
    EXPECT_EQ(found, started);
    // The pointer still holds the job found before, so this shows that a failed search clears it.
    EXPECT_FALSE(queue_->Find(TransferID::NewID(), &found));
    EXPECT_EQ(found, nullptr);
}

TEST_F(TransferQueueTest, RefusesNullOutPointers)
{
    EXPECT_EQ(TestSupport::FailureOf([&] { queue_->Peek(nullptr); }), "Null pointer: transfer");
    EXPECT_EQ(TestSupport::FailureOf([&] { queue_->Find(TransferID::NewID(), nullptr); }), "Null pointer: ret");
}

TEST_F(TransferQueueTest, SnapshotsTheFirstJobsAsAStatusCarriesThem)
{
    // Six jobs are queued and four asked for, which must give job 0 to job 3.
    for (int i = 0; i < 6; ++i)
        Add("job " + std::to_string(i));
    const auto snapshots = queue_->Snapshots(4, Types::IO::ChannelType::Udp);
    ASSERT_EQ(snapshots.size(), 4u);
    EXPECT_EQ(snapshots[3].GetName(), "job 3");
    EXPECT_EQ(snapshots[0].GetChannelType(), Types::IO::ChannelType::Udp);
    EXPECT_EQ(snapshots[0].GetDataTransferDirection(), 0u);
    EXPECT_EQ(snapshots[0].GetDestinationMountPoint(), "share");
}

TEST_F(TransferQueueTest, DestroysTheJobsStillQueuedLastFirst)
{
    Add("a");
    Add("b");
    Add("c");
    // Destroys the queue while the list is still there to be read.
    queue_.reset();
    EXPECT_EQ(destroyed_, (std::vector<std::string>{"c", "b", "a"}));
}

} // namespace
} // namespace Veltrane::Core::Client
