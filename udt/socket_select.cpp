// Readiness polling without epoll: select over id sets and id lists.

#include "pal/threading/annotated_mutex.h"
#include "udt/socket_manager_impl.h"

#include "udt/connection.h"
#include "udt/exception.h"

#include <sys/time.h>

namespace Udt {

// Polls readiness by probing the watched ids and, while none is ready, waiting on the ticker's
// event and probing again until the time limit passes. Both entry points rest on Probe, which
// holds the table lock only to find one entry, so a socket may close between two passes and then
// counts as gone. Select puts gone and broken sockets in whichever ready set watched them, while
// SelectEx lists them as exceptional. Select works on copies, so the caller's sets stay unchanged
// until the wait is over.
int UdtSocketManager::Select(std::set<std::int32_t>* readable, std::set<std::int32_t>* writable,
    std::set<std::int32_t>* exceptional, const timeval* timeout)
{
    // In microseconds: 2 s and 500,000 us give 2,500,000. A null timeout gives -1, which ends the
    // loop after one pass.
    const std::int64_t limitUs =
        timeout != nullptr ? std::int64_t{timeout->tv_sec} * 1'000'000 + timeout->tv_usec : -1;
    const std::int64_t entry = Ticker::GetTime();
    std::set<std::int32_t> watchRead = readable != nullptr ? *readable : std::set<std::int32_t>{};
    std::set<std::int32_t> watchWrite = writable != nullptr ? *writable : std::set<std::int32_t>{};
    {
        // An id in neither table raises before any output is written. An id still in closedSockets
        // passes; Probe then finds no open entry, so it is ready at once.
        Pal::Threading::LockGuard guard(impl_->tableLock);
        for (const auto* set : {&watchRead, &watchWrite}) {
            for (std::int32_t id : *set) {
                auto open = impl_->sockets.find(id);
                if (open == impl_->sockets.end() && impl_->closedSockets.count(id) == 0)
                    throw UdtException(UdtErrorCode::InvalidSocketId);
            }
        }
    }
    std::set<std::int32_t> readyRead;
    std::set<std::int32_t> readyWrite;
    for (;;) {
        for (std::int32_t id : watchRead) {
            const Readiness state = Probe(id);
            if (!state.exists || state.broken || state.readable)
                readyRead.insert(id);
        }
        for (std::int32_t id : watchWrite) {
            const Readiness state = Probe(id);
            if (!state.exists || state.broken || state.writable)
                readyWrite.insert(id);
        }
        if (!readyRead.empty() || !readyWrite.empty() || limitUs < 0 || Ticker::GetTime() - entry >= limitUs)
            break;
        Ticker::WaitForEvent();
    }
    if (readable != nullptr)
        *readable = readyRead;
    if (writable != nullptr)
        *writable = readyWrite;
    if (exceptional != nullptr)
        exceptional->clear();
    // An id ready for both reading and writing counts twice.
    return static_cast<int>(readyRead.size() + readyWrite.size());
}

int UdtSocketManager::SelectEx(const std::vector<std::int32_t>& ids, std::vector<std::int32_t>* readable,
    std::vector<std::int32_t>* writable, std::vector<std::int32_t>* exceptional, std::int64_t timeoutMs)
{
    const std::int64_t entry = Ticker::GetTime();
    for (;;) {
        int count = 0;
        for (auto* out : {readable, writable, exceptional}) {
            if (out != nullptr)
                out->clear();
        }
        for (std::int32_t id : ids) {
            const Readiness state = Probe(id);
            if (!state.exists || state.broken) {
                // Without an exceptional list, a gone or broken id adds nothing to the count, so
                // it cannot end the wait by itself.
                if (exceptional != nullptr) {
                    exceptional->push_back(id);
                    ++count;
                }
                continue;
            }
            if (readable != nullptr && state.readable) {
                readable->push_back(id);
                ++count;
            }
            if (writable != nullptr && state.writable) {
                writable->push_back(id);
                ++count;
            }
        }
        if (count > 0 || timeoutMs < 0 || Ticker::GetTime() - entry >= timeoutMs * 1000)
            return count;
        Ticker::WaitForEvent();
    }
}

UdtSocketManager::Readiness UdtSocketManager::Probe(std::int32_t id)
{
    Readiness state;
    std::shared_ptr<UdtSocketEntry> entry;
    {
        // The shared pointer keeps the entry alive after the lock is released, so the engine is
        // questioned without blocking the table.
        Pal::Threading::LockGuard guard(impl_->tableLock);
        entry = impl_->TryLocate(id);
    }
    if (!entry)
        return state;
    state.exists = true;
    UdtConnection& connection = *entry->connection;
    state.broken = connection.IsBroken();
    // A listener is readable while its accept queue holds a socket, and is never reported
    // writable.
    if (entry->status == UdtSocketStatus::Listening) {
        Pal::Threading::LockGuard accept(entry->acceptLock);
        state.readable = !entry->queuedSockets.empty();
        return state;
    }
    // Neither listening nor connected, as with a new socket: both flags are set, so a wait on it
    // ends immediately.
    if (!connection.IsConnected()) {
        state.readable = state.writable = true;
        return state;
    }
    state.readable = connection.GetSocketType() == UdtSocketType::Stream ? connection.HasUnreadData()
                                                                         : connection.HasMessageReady();
    state.writable = !connection.IsSendBufferFull();
    return state;
}

} // namespace Udt
