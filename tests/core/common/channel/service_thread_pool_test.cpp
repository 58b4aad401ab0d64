/*
 * Checks a named pool of threads that runs posted tasks and hands back their results or failures
 * as futures. A gate inside a task keeps a pool thread busy, so the tests can queue work, stop the
 * pool or destroy it at a known moment. Tasks still queued when the pool goes away never run, and
 * their futures report a broken promise. Waits that a fault could make endless mostly have a time
 * limit.
 */
#include "core/common/channel/service_thread_pool.h"

#include "support/failure_text.h"
#include "support/gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using Veltrane::Core::Common::Channel::ServiceThreadPool;
using namespace std::chrono_literals;

namespace {

using TestSupport::Gate;

// Blocks until the future is settled and uses it up, so it is called once per future and only
// after the pool is gone. A normal result gives false; a failure of another kind passes through to
// the test.
template <typename T>
bool IsBrokenPromise(std::future<T>& future)
{
    try {
        future.get();
    } catch (const std::future_error& e) {
        return e.code() == std::future_errc::broken_promise;
    }
    return false;
}

template <typename T>
bool IsReady(std::future<T>& future)
{
    return future.wait_for(0s) == std::future_status::ready;
}

} // namespace

TEST(ServiceThreadPool, OneThreadRunsTasksInPostingOrder)
{
    ServiceThreadPool pool(1, "DiskSegmentProcessor");
    Gate gate;
    std::vector<int> order; // written by the pool's one thread only

    // Occupies the only thread until all three tasks are queued. Otherwise each might run before
    // the next is posted, and the order would prove nothing.
    auto blocker = pool.Post([&] { gate.Pass(); });
    ASSERT_TRUE(gate.WaitUntilEntered());
    std::vector<std::future<int>> results;
    for (int i = 0; i < 3; ++i)
        results.push_back(pool.Post([&order, i] {
            order.push_back(i);
            return i * 10;
        }));
    gate.Open();

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(results[static_cast<std::size_t>(i)].get(), i * 10);
    // Once every future has been read, the pool's thread has finished with the list, so it can be
    // read here without a lock.
    blocker.get();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(ServiceThreadPool, ExceptionOfATaskArrivesThroughItsFuture)
{
    ServiceThreadPool pool(1, "RpcRequestProcessor");
    // The return type is spelled out because the body only throws; the future is then one of int,
    // like that of a task with a result.
    auto failing = pool.Post([]() -> int {
        auto message = Pal::MessageStream();
        message << "Disk full on " << "/data";
        Pal::ThrowRuntimeException(message);
    });
    EXPECT_EQ(TestSupport::FailureOf([&] { failing.get(); }), "Disk full on /data");
    // The thread survived the failure.
    EXPECT_EQ(pool.Post([] { return 7; }).get(), 7);
}

TEST(ServiceThreadPool, RefusesPostsOnceStopped)
{
    ServiceThreadPool pool(1, "DiskSegmentProcessor");
    EXPECT_FALSE(pool.IsStopped());
    // This text is what the helper returns when nothing was thrown.
    EXPECT_EQ(TestSupport::FailureOf([&] { pool.ThrowIfStopped(); }), "<no failure>");
    pool.Stop();
    pool.Stop(); // a second stop changes nothing
    EXPECT_TRUE(pool.IsStopped());
    // The refusal is thrown by Post itself, not delivered through a future, and it names the pool.
    EXPECT_EQ(TestSupport::FailureOf([&] { pool.Post([] {}); }), "Service stopped: DiskSegmentProcessor");
    EXPECT_EQ(TestSupport::FailureOf([&] { pool.ThrowIfStopped(); }), "Service stopped: DiskSegmentProcessor");
}

TEST(ServiceThreadPool, StopLetsTheRunningTaskFinishAndDropsTheQueue)
{
    auto pool = std::make_unique<ServiceThreadPool>(1, "NetworkSegmentIO_0");
    Gate gate;
    bool queuedRan = false;
    auto running = pool->Post([&] {
        gate.Pass();
        return 1;
    });
    // Without this wait, Stop could come before the task has started and drop it along with the
    // queue.
    ASSERT_TRUE(gate.WaitUntilEntered());
    auto queued = pool->Post([&] { queuedRan = true; });
    // Stop must return while the task is still held at the gate; if it joined the thread, the gate
    // below would never open.
    pool->Stop();
    gate.Open();

    EXPECT_EQ(running.get(), 1);
    // Stopping alone does not settle the queued future; its promise breaks only when the pool is
    // destroyed.
    EXPECT_FALSE(IsReady(queued));
    // The gate is already open, so the join in the destructor can end. After it no thread is left
    // that could touch the flag.
    pool.reset();
    EXPECT_FALSE(queuedRan);
    EXPECT_TRUE(IsBrokenPromise(queued));
}

TEST(ServiceThreadPool, DestructionJoinsAndBreaksThePromisesOfQueuedTasks)
{
    auto pool = std::make_unique<ServiceThreadPool>(1, "ServerMain serializer");
    Gate gate;
    std::atomic<int> queuedRuns{0};
    auto running = pool->Post([&] {
        gate.Pass();
        return std::string("done");
    });
    ASSERT_TRUE(gate.WaitUntilEntered());
    auto first = pool->Post([&] { ++queuedRuns; });
    auto second = pool->Post([&] { ++queuedRuns; return 2; });

    // The destructor blocks in the join until the running task ends.
    auto destroyed = std::async(std::launch::async, [&] { pool.reset(); });
    // The time-out is the expected outcome: 50 ms later the destructor is still held up by the
    // running task.
    EXPECT_EQ(destroyed.wait_for(50ms), std::future_status::timeout);
    gate.Open();
    destroyed.get();

    EXPECT_EQ(running.get(), "done");
    EXPECT_EQ(queuedRuns.load(), 0);
    EXPECT_TRUE(IsBrokenPromise(first));
    EXPECT_TRUE(IsBrokenPromise(second));
}

TEST(ServiceThreadPool, PoolWithoutThreadsAcceptsPostsThatNeverRun)
{
    auto pool = std::make_unique<ServiceThreadPool>(0, "empty");
    EXPECT_EQ(pool->GetThreadCount(), 0);
    auto future = pool->Post([] { return 3; });
    // No thread will ever take the task, so only a wait with a limit can return.
    EXPECT_EQ(future.wait_for(20ms), std::future_status::timeout);
    // Destroying the pool settles the future even though no thread ever served the queue.
    pool.reset();
    EXPECT_TRUE(IsBrokenPromise(future));
}

TEST(ServiceThreadPool, SeveralThreadsRunTasksAtTheSameTime)
{
    constexpr int threadCount = 4;
    ServiceThreadPool pool(threadCount, "VeltraneEngine");
    std::mutex mutex;
    std::condition_variable allThere;
    int running = 0; // guarded by mutex

    std::vector<std::future<bool>> results;
    for (int i = 0; i < threadCount; ++i)
        results.push_back(pool.Post([&] {
            // The wait releases the mutex, so the other tasks can enter and be counted. With only
            // three threads the count would stop at 3, and those tasks would return false after 10
            // seconds.
            std::unique_lock<std::mutex> lock(mutex);
            ++running;
            allThere.notify_all();
            // Only possible when every task runs on a thread of its own.
            return allThere.wait_for(lock, 10s, [&] { return running == threadCount; });
        }));
    for (auto& result : results)
        EXPECT_TRUE(result.get());
}

TEST(ServiceThreadPool, ThreadSurvivesARawHandlerThatThrows)
{
    ServiceThreadPool pool(1, "VeltraneEngine");
    // Posted straight to the io_context, so no future catches the exception and it reaches the
    // pool thread itself. That thread must go on serving the queue.
    boost::asio::post(pool.GetIoContext(), [] { throw std::runtime_error("handler failure"); });
    auto after = pool.Post([] { return 5; });
    // Had the only thread ended, this would fail after 10 seconds instead of hanging in get().
    ASSERT_EQ(after.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(after.get(), 5);
}

// The notice after a task wakes whoever waits for its future: by then the
// result, or the failure, is there. A notice that came first would be lost
// on a waiter that looks at the future only when woken.
TEST(ServiceThreadPool, NoticeAfterATaskFindsItsResultReady)
{
    ServiceThreadPool pool(1, "NetworkSegmentIO_0");
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        Gate gate;
        // Declared before the post because the notice reads it by reference. The gate holds the
        // task until the assignment is done, otherwise the notice could look at an empty future.
        std::shared_future<int> result;
        std::promise<bool> readyAtNotice;
        result = pool.Post(
                         [&gate, fails] {
                             gate.Pass();
                             if (fails)
                                 throw std::runtime_error("task failure");
                             return 4;
                         },
                         [&] { readyAtNotice.set_value(result.wait_for(0s) == std::future_status::ready); })
                     .share();
        gate.Open(); // after `result` is set: the notice reads it
        // The notice may have run already; a promise keeps a value that was set before its future
        // is taken.
        auto notice = readyAtNotice.get_future();
        ASSERT_EQ(notice.wait_for(10s), std::future_status::ready);
        EXPECT_TRUE(notice.get());
    }
}
