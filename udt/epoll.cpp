/*
 * Keeps numbered sets of watched transport sockets and system descriptors, and lets threads block
 * until an entry is ready. Transport readiness is pushed in: UpdateEvents records it in the sets
 * and Changed() wakes the waiters. System descriptors are asked instead, with poll(), on each pass
 * of WaitCore. One mutex guards the shared state, and a waiter gives it up while it polls or
 * sleeps. The generation counter keeps a change in that gap from being lost: it is read together
 * with the ready sets and compared again before sleeping.
 */
#include "udt/epoll.h"

#include "pal/diagnostics/trace.h"
#include "pal/threading/annotated_mutex.h"
#include "udt/exception.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <map>
#include <string>
#include <vector>

namespace Udt {

namespace {

using Clock = std::chrono::steady_clock;

// Longer time-outs are waits without a limit in all but name; capping them
// keeps the deadline arithmetic from overflowing.
constexpr std::int64_t LongestTimeoutMs = std::int64_t(1) << 40;

// Each ready set is a subset of its watch set: UpdateEventSet adds watched sockets only, and
// RemoveUdtSocket erases from both. Ready entries stay until they are disabled or removed, as a
// wait copies them without using them up. System descriptors have no ready set, because poll()
// gives their state at the time of the wait.
struct Record {
    std::set<std::int32_t> readWatch;
    std::set<std::int32_t> writeWatch;
    std::set<std::int32_t> errorWatch;
    std::set<int> systemSockets;
    std::set<std::int32_t> readReady;
    std::set<std::int32_t> writeReady;
    std::set<std::int32_t> errorReady;
};

// The set gains the socket when enabled and watched, loses it when disabled.
// True when the socket became ready.
bool UpdateEventSet(const std::set<std::int32_t>& watch, std::set<std::int32_t>& ready, std::int32_t socketId, bool enable)
{
    if (!enable) {
        ready.erase(socketId);
        return false;
    }
    if (watch.count(socketId) == 0)
        return false;
    // Enabling a socket that is already ready returns false, which spares the waiters a needless
    // wake-up.
    return ready.insert(socketId).second;
}

// Copies the ready and error sockets into the output; returns how many were
// counted (an errored socket counts in both outputs).
std::int32_t CollectTransport(const std::set<std::int32_t>& ready, const std::set<std::int32_t>& errors, std::set<std::int32_t>* out)
{
    if (out == nullptr || (ready.empty() && errors.empty()))
        return 0;
    *out = ready;
    out->insert(errors.begin(), errors.end());
    // The sum of both sizes, so a socket in both sets counts twice: ready {3, 4} with errors {4}
    // gives the output {3, 4} and the count 3.
    return static_cast<std::int32_t>(ready.size() + errors.size());
}

std::vector<pollfd> BuildPollSet(const std::set<int>& descriptors, bool read, bool write)
{
    std::vector<pollfd> fds;
    // The extra place is for the wake descriptor that WaitOnDescriptors appends.
    fds.reserve(descriptors.size() + 1);
    const short events = static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0));
    for (int descriptor : descriptors)
        fds.push_back(pollfd{descriptor, events, 0});
    return fds;
}

// Readable and writable as select() would report them: an error or a
// hang-up makes a descriptor readable, an error also writable.
std::int32_t CollectSystem(const std::vector<pollfd>& fds, std::set<int>* readOut, std::set<int>* writeOut)
{
    std::int32_t total = 0;
    for (const pollfd& fd : fds) {
        if ((fd.revents & POLLNVAL) != 0)
            continue;
        // Each output counts separately: with both wanted, POLLERR alone adds 2 to the total,
        // POLLHUP alone adds 1.
        if (readOut != nullptr && (fd.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && readOut->insert(fd.fd).second)
            ++total;
        if (writeOut != nullptr && (fd.revents & (POLLOUT | POLLERR)) != 0 && writeOut->insert(fd.fd).second)
            ++total;
    }
    return total;
}

int PollTimeout(Clock::time_point deadline, bool unlimited)
{
    if (unlimited)
        return -1;
    // Rounded up, so that 0.4 ms left becomes 1. Rounding down would give 0 and make the wait loop
    // spin until the deadline. A result cut to INT_MAX is harmless, since WaitCore loops and
    // computes the rest again.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

} // namespace

// Waiters sleep in one of two ways: on the condition variable when there is no descriptor to poll,
// or in poll() with an eventfd of their own. Changed() has to reach both kinds. The reference from
// Find is good only while the mutex is held, because Release may erase the record.
struct UdtEpoll::Impl {
    // Throws 5013 for an unknown id.
    Record& Find(std::int32_t epollId) REQUIRES(mutex)
    {
        auto found = records.find(epollId);
        if (found == records.end())
            throw UdtException(UdtErrorCode::InvalidEpollId);
        return found->second;
    }

    // Wakes every waiter to look again.
    void Changed() REQUIRES(mutex)
    {
        // Raised before the wake-ups and under the mutex, so a waiter that has not yet gone to
        // sleep sees the new value and does not sleep at all.
        ++generation;
        changed.notify_all();
        const std::uint64_t one = 1;
        for (int wake : wakeDescriptors) {
            // EAGAIN means the eventfd's counter is full; it is then readable already and wakes
            // its waiter anyway.
            if (::write(wake, &one, sizeof(one)) < 0 && errno != EAGAIN
                && Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Failure))
                Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Failure,
                    "Epoll could not wake a waiter on descriptor " + std::to_string(wake) + ": errno "
                        + std::to_string(errno));
        }
    }

    // Waits in poll() on the system descriptors until one is ready, the
    // time-out ends or Changed() runs.
    void WaitOnDescriptors(std::vector<pollfd> fds, std::uint64_t seen, int timeoutMs) EXCLUDES(mutex)
    {
        const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) {
            // Without a wake descriptor, poll in short slices instead.
            if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning))
                Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Warning,
                    "Epoll wait polls in slices: eventfd failed with errno " + std::to_string(errno));
            ::poll(fds.data(), fds.size(), timeoutMs < 0 || timeoutMs > 10 ? 10 : timeoutMs);
            return;
        }
        {
            Pal::Threading::LockGuard lock(mutex);
            // Changed() may have run after WaitCore released the mutex, when this eventfd was not
            // yet registered to be woken. Going to sleep now would miss that change.
            if (generation != seen) {
                ::close(wake);
                return;
            }
            // From here on a Changed() that comes before poll() starts is kept in the eventfd's
            // counter, and poll() returns at once.
            wakeDescriptors.insert(wake);
        }
        fds.push_back(pollfd{wake, POLLIN, 0});
        ::poll(fds.data(), fds.size(), timeoutMs);
        {
            Pal::Threading::LockGuard lock(mutex);
            // Unregistered before it is closed, so that Changed() cannot write to a descriptor
            // number that has since been reused.
            wakeDescriptors.erase(wake);
        }
        ::close(wake);
    }

    Pal::Threading::Mutex mutex;
    std::condition_variable changed;                  // with mutex; signalled by Changed()
    std::uint64_t generation GUARDED_BY(mutex) = 0;   // counts Changed() calls
    // The id given out last; Create raises it first, so the first set gets 1.
    std::int32_t seed GUARDED_BY(mutex) = 0;
    std::map<std::int32_t, Record> records GUARDED_BY(mutex);
    std::set<int> wakeDescriptors GUARDED_BY(mutex);  // eventfds of waiters blocked in poll()
};

UdtEpoll::UdtEpoll() : impl_(std::make_unique<Impl>()) {}

// Defined here because Impl must be a complete type where the unique_ptr destroys it.
UdtEpoll::~UdtEpoll() = default;

std::int32_t UdtEpoll::Create()
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    if (++impl_->seed == 0x7FFFFFFF)
        impl_->seed = 0;
    const std::int32_t id = impl_->seed;
    impl_->records[id] = Record();
    return id;
}

// Calls add up: a mask of 1 followed by a mask of 4 leaves the socket watched for both kinds.
// Readiness reported before the socket was watched was not kept, so the socket counts as ready
// only after a later UpdateEvents enables it.
std::int32_t UdtEpoll::AddUdtSocket(std::int32_t epollId, std::int32_t socketId, const std::int32_t* events)
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    Record& record = impl_->Find(epollId);
    const bool read = events == nullptr || (*events & UdtEpollRead) != 0;
    const bool write = events == nullptr || (*events & UdtEpollWrite) != 0;
    if (read)
        record.readWatch.insert(socketId);
    if (write)
        record.writeWatch.insert(socketId);
    if (read || write)
        record.errorWatch.insert(socketId);
    return 0;
}

void UdtEpoll::RemoveUdtSocket(std::int32_t epollId, std::int32_t socketId)
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    Record& record = impl_->Find(epollId);
    for (auto* set : {&record.readWatch, &record.writeWatch, &record.errorWatch, &record.readReady, &record.writeReady, &record.errorReady})
        set->erase(socketId);
}

std::int32_t UdtEpoll::AddSystemSocket(std::int32_t epollId, int descriptor, const std::int32_t* /*events*/)
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    Record& record = impl_->Find(epollId);
    if (descriptor < 0)
        throw UdtException(UdtErrorCode::BadParameters);
    record.systemSockets.insert(descriptor);
    // Threads already waiting hold a descriptor list built earlier; waking them makes them build
    // it again with the new entry.
    impl_->Changed();
    return 0;
}

std::int32_t UdtEpoll::RemoveSystemSocket(std::int32_t epollId, int descriptor)
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    impl_->Find(epollId).systemSockets.erase(descriptor);
    impl_->Changed();
    return 0;
}

// Each pass collects what is ready, returns if there is anything, then checks the deadline and
// only then sleeps. A time-out of 0 therefore still gets one full look, and an entry that is ready
// at the deadline wins over the time-out.
bool UdtEpoll::WaitCore(std::int32_t epollId, std::set<std::int32_t>* readReady, std::set<std::int32_t>* writeReady,
    std::int64_t timeoutMs, std::set<int>* systemReadReady, std::set<int>* systemWriteReady, std::int32_t* count)
{
    if (count == nullptr)
        throw UdtException(UdtErrorCode::BadParameters);
    const bool wantsSystem = systemReadReady != nullptr || systemWriteReady != nullptr;
    if (timeoutMs < 0 && readReady == nullptr && writeReady == nullptr && !wantsSystem)
        throw UdtException(UdtErrorCode::BadParameters);
    *count = 0;
    // Cleared after the parameter checks but before the id is looked up: a call refused above
    // leaves the sets as they were, while a time-out or an unknown id leaves them empty.
    for (auto* out : {readReady, writeReady})
        if (out != nullptr)
            out->clear();
    for (auto* out : {systemReadReady, systemWriteReady})
        if (out != nullptr)
            out->clear();

    const bool unlimited = timeoutMs < 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(unlimited ? 0 : std::min(timeoutMs, LongestTimeoutMs));
    Pal::Threading::UniqueLock lock(impl_->mutex);
    for (;;) {
        // Looked up again on each pass, since the set may have been released while the mutex was
        // free; the waiter then fails with 5013.
        const Record& record = impl_->Find(epollId);
        // With nothing watched, a wait without a limit is refused; one with a limit just runs
        // until its time-out.
        if (unlimited && record.readWatch.empty() && record.writeWatch.empty() && record.systemSockets.empty())
            throw UdtException(UdtErrorCode::BadParameters);
        std::int32_t total = CollectTransport(record.readReady, record.errorReady, readReady);
        total += CollectTransport(record.writeReady, record.errorReady, writeReady);
        std::vector<pollfd> fds;
        if (wantsSystem)
            fds = BuildPollSet(record.systemSockets, systemReadReady != nullptr, systemWriteReady != nullptr);
        // Must be read under the same lock as the ready sets above, so that any later change shows
        // as a different number.
        const std::uint64_t seen = impl_->generation;
        lock.unlock();

        // A zero time-out only tests the present state. The mutex is already released, and fds is
        // a copy, so other threads may change the set meanwhile.
        if (!fds.empty() && ::poll(fds.data(), fds.size(), 0) > 0)
            total += CollectSystem(fds, systemReadReady, systemWriteReady);
        if (total > 0) {
            *count = total;
            return true;
        }
        if (!unlimited && Clock::now() >= deadline)
            return false;

        if (fds.empty()) {
            lock.lock();
            // Already true if Changed() ran since the mutex was released, so the wait then returns
            // without sleeping. A change to another set also ends it, and the next pass finds
            // nothing and sleeps again.
            const auto changed = [&]() REQUIRES(impl_->mutex) { return impl_->generation != seen; };
            if (unlimited)
                impl_->changed.wait(lock, changed);
            else
                impl_->changed.wait_until(lock, deadline, changed);
        } else {
            // Its poll() results are not used: the next pass collects everything afresh, from the
            // transport sets as well as the descriptors.
            impl_->WaitOnDescriptors(std::move(fds), seen, PollTimeout(deadline, unlimited));
            lock.lock();
        }
    }
}

std::int32_t UdtEpoll::Wait(std::int32_t epollId, std::set<std::int32_t>* readReady, std::set<std::int32_t>* writeReady,
    std::int64_t timeoutMs, std::set<int>* systemReadReady, std::set<int>* systemWriteReady)
{
    std::int32_t count = 0;
    if (!WaitCore(epollId, readReady, writeReady, timeoutMs, systemReadReady, systemWriteReady, &count))
        throw UdtException(UdtErrorCode::Timeout);
    return count;
}

std::int32_t UdtEpoll::Release(std::int32_t epollId)
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    // Called for its check alone, so that an unknown id fails with 5013.
    impl_->Find(epollId);
    impl_->records.erase(epollId);
    // Threads waiting on this set wake, no longer find it and fail with 5013.
    impl_->Changed();
    return 0;
}

void UdtEpoll::UpdateEvents(std::int32_t socketId, std::set<std::int32_t>& epollIds, std::int32_t events, bool enable)
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    bool gained = false;
    for (auto id = epollIds.begin(); id != epollIds.end();) {
        auto found = impl_->records.find(*id);
        if (found == impl_->records.end()) {
            // Released sets are dropped here, when the connection next reports an event, as
            // Release does not know which connections list the id.
            id = epollIds.erase(id);
            continue;
        }
        Record& record = found->second;
        if ((events & UdtEpollRead) != 0)
            gained |= UpdateEventSet(record.readWatch, record.readReady, socketId, enable);
        if ((events & UdtEpollWrite) != 0)
            gained |= UpdateEventSet(record.writeWatch, record.writeReady, socketId, enable);
        if ((events & UdtEpollError) != 0)
            gained |= UpdateEventSet(record.errorWatch, record.errorReady, socketId, enable);
        ++id;
    }
    // One wake-up covers all the sets that gained the socket. A loss of readiness wakes nobody,
    // since it cannot end a wait.
    if (gained)
        impl_->Changed();
}

Pal::Threading::Mutex& UdtEpoll::GetLock()
{
    return impl_->mutex;
}

} // namespace Udt
