/*
 * Checks the annotated mutex and its two lock types at run time: exclusion between threads,
 * try_lock against a held mutex, and waiting on a standard condition variable. The test body and
 * its threads meet through a shared Counter or a pair of promises.
 */
#include "pal/threading/annotated_mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Pal::Threading::LockGuard;
using Pal::Threading::Mutex;
using Pal::Threading::UniqueLock;

// Bounds the waits, so that a lost signal fails the test instead of hanging it.
constexpr auto LockPatience = 10s;

struct Counter {
    Mutex lock;
    int value GUARDED_BY(lock) = 0;

    void Add() REQUIRES(lock) { ++value; }
};

TEST(AnnotatedMutex, LockGuardExcludesOtherThreads)
{
    Counter counter;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&counter] {
            for (int i = 0; i < 10000; ++i) {
                LockGuard guard(counter.lock);
                counter.Add();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    LockGuard guard(counter.lock);
    // Four threads add 10000 each; a lost update would leave a smaller sum.
    EXPECT_EQ(counter.value, 40000);
}

TEST(AnnotatedMutex, TryLockFailsWhileAnotherThreadHoldsIt)
{
    Mutex lock;
    std::promise<void> held;
    std::promise<void> release;
    std::thread holder([&] {
        LockGuard guard(lock);
        held.set_value();
        release.get_future().wait();
    });
    // The holder signals after it has locked, so the try_lock below is sure to meet a held mutex.
    ASSERT_EQ(held.get_future().wait_for(LockPatience), std::future_status::ready);
    if (lock.try_lock()) {
        lock.unlock();
        ADD_FAILURE() << "taken while another thread held it";
    }
    release.set_value();
    holder.join();
    if (lock.try_lock())
        lock.unlock();
    else
        ADD_FAILURE() << "not taken once free";
}

TEST(AnnotatedMutex, UniqueLockWaitsOnAStandardConditionVariable)
{
    Counter counter;
    std::condition_variable changed;
    std::thread producer([&] {
        {
            LockGuard guard(counter.lock);
            counter.Add();
        }
        changed.notify_all();
    });
    UniqueLock lock(counter.lock);
    // The predicate is tested before sleeping, so a producer that has already notified is not
    // missed.
    const bool woken =
        changed.wait_for(lock, LockPatience, [&]() REQUIRES(counter.lock) { return counter.value == 1; });
    // Must come before the join: after a timeout the producer may still be waiting for this mutex.
    lock.unlock();
    producer.join();
    EXPECT_TRUE(woken);
    // Given up and taken again within its scope.
    lock.lock();
    EXPECT_EQ(counter.value, 1);
}

} // namespace
