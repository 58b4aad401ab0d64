/*
 * Exercises Pal::Threading::Thread through a subclass that records its hooks and counts its passes
 * of work. Between Start and Stop the worker calls DoWork again and again; each pass updates the
 * shared counters under one mutex and signals a condition variable that the tests wait on. The
 * tests fix the order of the hooks, the wait of Stop for a pass in progress, and the handing over
 * of a DoWork exception to the next Stop or Start. The last test covers CurrentThreadId.
 */
#include "pal/threading/thread.h"

#include "pal/diagnostics/exception.h"

#include "support/gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Long enough never to be reached by a correct run; a hang fails instead of
// blocking the suite.
constexpr auto Patience = 10s;

// A worker that records its hooks and work, with a DoWork the test supplies.
class RecordingThread : public Pal::Threading::Thread {
public:
    explicit RecordingThread(std::function<void(RecordingThread&)> work = {})
        : work_(std::move(work))
    {
    }
    // Stopping has to happen here, while the members and overrides still exist; a worker that
    // outlived this body would use destroyed state.
    ~RecordingThread() override
    {
        // Stop rethrows a failure that DoWork left behind, and an exception leaving a destructor
        // would terminate the program.
        try {
            Stop();
        } catch (...) {
        }
    }

    // Empties the list as it returns it, so each call reports just the events since the previous
    // one.
    std::vector<std::string> TakeEvents()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(events_, {});
    }
    int WorkCount()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return workCount_;
    }
    // Returns false if the count is not reached within Patience. The test is "at least" because
    // the worker may finish several passes before the waiter wakes.
    bool WaitForWorkCount(int count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, Patience, [&] { return workCount_ >= count; });
    }
    bool WorkInProgress()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return inWork_;
    }

protected:
    void OnStarting() override { Record("starting"); }
    void OnStarted() override { Record("started"); }
    void OnStopping() override { Record("stopping"); }
    // Notes whether a pass is still running when the hook is called, so stopping too early shows
    // up as a different event. WorkInProgress has released the mutex before Record takes it, which
    // matters because std::mutex is not recursive.
    void OnStopped() override { Record(WorkInProgress() ? "stopped during work" : "stopped"); }
    void DoWork() override
    {
        {
            // Held for the flag alone. If it were kept during the work, the hooks and the test's
            // queries would block until the pass ended.
            std::lock_guard<std::mutex> lock(mutex_);
            inWork_ = true;
        }
        // Closes the pass from a destructor so that a pass that throws is counted too: after a
        // first pass that fails, workCount_ is 1 and inWork_ is false.
        struct EndOfWork {
            RecordingThread& owner;
            ~EndOfWork()
            {
                std::lock_guard<std::mutex> lock(owner.mutex_);
                owner.inWork_ = false;
                ++owner.workCount_;
                owner.changed_.notify_all();
            }
        } end{*this};
        // Without a callable the pass just sleeps briefly, which keeps the worker from spinning.
        if (work_)
            work_(*this);
        else
            std::this_thread::sleep_for(100us);
    }

private:
    void Record(const char* event)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
    }

    std::function<void(RecordingThread&)> work_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_; // guarded by mutex_
    int workCount_ = 0;               // guarded by mutex_
    bool inWork_ = false;             // guarded by mutex_
};

using TestSupport::Gate;

using Events = std::vector<std::string>;

TEST(Thread, StopOnAnIdleWorkerReturnsWithoutHooks)
{
    RecordingThread thread;
    thread.Stop();
    EXPECT_TRUE(thread.TakeEvents().empty());
    EXPECT_TRUE(thread.IsStopped());
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.IsActive());
    EXPECT_EQ(thread.WorkCount(), 0);
}

TEST(Thread, StartRepeatsTheWorkUntilStop)
{
    RecordingThread thread;
    thread.Start();
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_TRUE(thread.IsActive());
    ASSERT_TRUE(thread.WaitForWorkCount(3));
    thread.Stop();
    EXPECT_EQ(thread.TakeEvents(), (Events{"starting", "started", "stopping", "stopped"}));
    EXPECT_FALSE(thread.WorkInProgress());
    EXPECT_TRUE(thread.IsStopped());
    EXPECT_FALSE(thread.IsActive());

    const int count = thread.WorkCount();
    // A pass sleeps for 100 microseconds, so 20 ms leaves a worker that is still running ample
    // time to raise the count.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(thread.WorkCount(), count) << "no work begins after Stop";
}

TEST(Thread, StartOnAWorkingThreadStopsItFirst)
{
    RecordingThread thread;
    thread.Start();
    ASSERT_TRUE(thread.WaitForWorkCount(1));
    // Drops the events of the first Start so that the next list shows the restart alone.
    thread.TakeEvents();
    thread.Start();
    EXPECT_EQ(thread.TakeEvents(), (Events{"stopping", "stopped", "starting", "started"}));
    EXPECT_TRUE(thread.IsRunning());
    // The count carries on across a restart, so only a rise above this value proves new work.
    const int count = thread.WorkCount();
    EXPECT_TRUE(thread.WaitForWorkCount(count + 1)) << "works again after the restart";
}

TEST(Thread, StopWaitsForTheWorkInProgress)
{
    Gate gate;
    RecordingThread thread([&](RecordingThread&) { gate.Pass(); });
    thread.Start();
    thread.WaitForState(1);
    // Stop runs on another thread because it blocks until the gate opens, and this thread is the
    // one that opens it.
    auto stopped = std::async(std::launch::async, [&] { thread.Stop(); });
    EXPECT_EQ(stopped.wait_for(30ms), std::future_status::timeout) << "Stop returned during DoWork";
    gate.Open();
    ASSERT_EQ(stopped.wait_for(Patience), std::future_status::ready);
    stopped.get();
    EXPECT_FALSE(thread.WorkInProgress());
    EXPECT_EQ(thread.TakeEvents(), (Events{"starting", "started", "stopping", "stopped"}));
}

TEST(Thread, StoppingHookCanWakeABlockedWorker)
{
    // The usual shape of a worker that blocks: OnStopping releases it.
    struct BlockingThread : RecordingThread {
        // Destroyed before the RecordingThread destructor runs, so the test must call Stop itself
        // while the gate still exists.
        Gate gate;
        BlockingThread()
            : RecordingThread([this](RecordingThread&) { gate.Pass(); })
        {
        }
        void OnStopping() override
        {
            // The base hook still has to run, or "stopping" would be missing from the recorded
            // events.
            RecordingThread::OnStopping();
            gate.Open();
        }
    } thread;
    thread.Start();
    ASSERT_TRUE(thread.WaitForWorkCount(0));
    const auto begin = std::chrono::steady_clock::now();
    thread.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, Patience);
    EXPECT_EQ(thread.TakeEvents(), (Events{"starting", "started", "stopping", "stopped"}));
}

TEST(Thread, WorkFailureReachesTheNextStop)
{
    int calls = 0;
    RecordingThread thread([&](RecordingThread&) {
        // Only the first pass throws, so the worker can run normally after the later Start. The
        // counter needs no lock because only the work callable touches it.
        if (++calls == 1) {
            auto message = Pal::MessageStream();
            message << "Disk unit 7 failed";
            Pal::ThrowRuntimeException(message);
        }
    });
    thread.Start();
    // State 0 is reached once the failed pass has switched the worker off; no Stop has been called
    // yet.
    thread.WaitForState(0);
    EXPECT_FALSE(thread.IsRunning()) << "a failure switches the worker off";
    EXPECT_EQ(thread.WorkCount(), 1);

    try {
        thread.Stop();
        FAIL() << "the failure was lost";
    } catch (const Pal::RuntimeException& e) {
        EXPECT_STREQ(e.what(), "Disk unit 7 failed");
    }
    EXPECT_EQ(thread.TakeEvents(), (Events{"starting", "started", "stopping", "stopped"}));
    EXPECT_NO_THROW(thread.Stop()) << "a failure is handed over once";
    EXPECT_TRUE(thread.TakeEvents().empty());

    // The failed pass already counts as one, so reaching 3 takes two more passes.
    thread.Start();
    EXPECT_TRUE(thread.WaitForWorkCount(3)) << "a later Start works again";
}

TEST(Thread, UncollectedWorkFailureReachesTheNextStart)
{
    RecordingThread thread([](RecordingThread&) { throw std::logic_error("bad plan"); });
    thread.Start();
    thread.WaitForState(0);
    thread.TakeEvents();
    // Start first goes through the stopping steps, and the stored failure leaves from there:
    // "stopping" and "stopped" are recorded, but "starting" is not.
    EXPECT_THROW(thread.Start(), std::logic_error);
    EXPECT_EQ(thread.TakeEvents(), (Events{"stopping", "stopped"})) << "not started again";
    EXPECT_FALSE(thread.IsRunning());
}

TEST(Thread, WorkerCannotStopItself)
{
    std::string refusal;
    RecordingThread thread([&](RecordingThread& self) {
        // Later passes return at once, so the answer from the first one is kept.
        if (!refusal.empty())
            return;
        try {
            self.Stop();
            refusal = "<no exception>";
        } catch (const Pal::RuntimeException& e) {
            refusal = e.what();
        }
    });
    thread.Start();
    // Without this wait, Stop could come before the first pass and leave refusal empty.
    ASSERT_TRUE(thread.WaitForWorkCount(1));
    thread.Stop();
    // Reading refusal without a lock is possible because Stop has already ended the work.
    EXPECT_EQ(refusal, "Worker thread cannot call Stop on itself.");
}

TEST(Thread, WaitForStateBlocksUntilAnotherThreadStarts)
{
    RecordingThread thread;
    // A thread that was not started is already in state 0, so this returns at once.
    thread.WaitForState(0);
    auto started = std::async(std::launch::async, [&] { thread.WaitForState(1); });
    EXPECT_EQ(started.wait_for(20ms), std::future_status::timeout);
    thread.Start();
    EXPECT_EQ(started.wait_for(Patience), std::future_status::ready);
}

// Destroys objects without an explicit Stop in three states: not started, working, and failed with
// the exception still uncollected.
TEST(Thread, DestructionNeverHangs)
{
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i) {
        RecordingThread idle;
    }
    for (int i = 0; i < 20; ++i) {
        RecordingThread working;
        working.Start();
    }
    {
        RecordingThread failed([](RecordingThread&) { throw std::runtime_error("never collected"); });
        failed.Start();
        failed.WaitForState(0);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
}

TEST(CurrentThreadId, StableOnOneThreadDistinctAcrossLiveThreads)
{
    const auto mine = Pal::Threading::CurrentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(Pal::Threading::CurrentThreadId(), mine);

    constexpr int count = 4;
    std::mutex mutex;
    std::condition_variable allRead;
    // Starts with this thread's id, so a worker that shared it would leave the set too small. The
    // workers must overlap in time because a system may give the id of a finished thread to a new
    // one.
    std::set<std::uint64_t> ids{mine};
    int read = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&] {
            // The wait below releases this mutex while it sleeps; otherwise the next thread could
            // not add its id.
            std::unique_lock<std::mutex> lock(mutex);
            ids.insert(Pal::Threading::CurrentThreadId());
            ++read;
            allRead.notify_all();
            // Stay alive until every thread has read its id.
            allRead.wait_for(lock, Patience, [&] { return read == count; });
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(count + 1));
}

} // namespace
