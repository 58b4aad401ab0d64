#pragma once

// A mutex and its locks that clang's thread-safety analysis (-Wthread-safety)
// understands: members say which lock guards them, functions which lock
// they expect held, and the compiler checks every use. Other compilers see
// plain std::mutex code; the macros are empty there.

#include <mutex>

#if defined(__clang__)
#define PAL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define PAL_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) PAL_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY PAL_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) PAL_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) PAL_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) PAL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) PAL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) PAL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) PAL_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) PAL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRED_BEFORE(...) PAL_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define RETURN_CAPABILITY(x) PAL_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS PAL_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace Pal::Threading {

class UniqueLock;

// std::mutex with the analysis' annotations; lock, unlock and try_lock keep
// the standard names, so the standard's lock helpers take it too.
class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

private:
    friend class UniqueLock;
    std::mutex mutex_;
};

// Holds the mutex for its scope.
class SCOPED_CAPABILITY LockGuard {
public:
    explicit LockGuard(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~LockGuard() RELEASE() { mutex_.unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    Mutex& mutex_;
};

// A scoped lock that std::condition_variable waits on: it is the standard
// unique lock of the inner mutex. A wait releases and retakes it, which the
// analysis does not see and need not: the lock is held again on return.
class SCOPED_CAPABILITY UniqueLock : public std::unique_lock<std::mutex> {
public:
    explicit UniqueLock(Mutex& mutex) ACQUIRE(mutex) : std::unique_lock<std::mutex>(mutex.mutex_) {}
    ~UniqueLock() RELEASE() {}
    UniqueLock(const UniqueLock&) = delete;
    UniqueLock& operator=(const UniqueLock&) = delete;

    // For a scope that gives the lock up for a while and takes it back.
    void lock() ACQUIRE() { std::unique_lock<std::mutex>::lock(); }
    void unlock() RELEASE() { std::unique_lock<std::mutex>::unlock(); }
};

} // namespace Pal::Threading
