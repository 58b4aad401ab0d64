#pragma once

#include "pal/diagnostics/non_copyable.h"
#include "pal/threading/annotated_mutex.h"
#include "udt/epoll_event.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>

namespace Udt {

// Waiting on many transport sockets and system descriptors at once. The
// connections push their readiness in with UpdateEvents; a waiter wakes as
// soon as something it watches becomes ready, or when its time-out ends.
// Unknown epoll ids fail with 5013. Thread-safe; several threads may wait at
// once, on the same set or on different ones.
class UdtEpoll : Pal::NonCopyable {
public:
    UdtEpoll();
    ~UdtEpoll();

    // A new, empty epoll set: 1, 2, ...
    std::int32_t Create();

    // Watches the socket for the read (1) and write (4) kinds in events, or
    // both when events is null; a watched socket is also watched for errors.
    // A mask with neither kind changes nothing. Returns 0.
    std::int32_t AddUdtSocket(std::int32_t epollId, std::int32_t socketId, const std::int32_t* events);
    // Forgets the socket, and whatever readiness it had in this set.
    void RemoveUdtSocket(std::int32_t epollId, std::int32_t socketId);

    // A system descriptor is tested for whichever of the system outputs a
    // wait asks for; events is ignored. Both return 0.
    std::int32_t AddSystemSocket(std::int32_t epollId, int descriptor, const std::int32_t* events);
    std::int32_t RemoveSystemSocket(std::int32_t epollId, int descriptor);

    // Waits until at least one watched entry is ready or timeoutMs (negative:
    // no limit) has passed. A null output means the caller does not want that
    // kind. A socket with an error is reported in both transport outputs.
    // True with the number of entries reported; false with 0 on time-out.
    bool WaitCore(std::int32_t epollId, std::set<std::int32_t>* readReady, std::set<std::int32_t>* writeReady,
        std::int64_t timeoutMs, std::set<int>* systemReadReady, std::set<int>* systemWriteReady, std::int32_t* count);
    // The same, with the time-out as failure 6003.
    std::int32_t Wait(std::int32_t epollId, std::set<std::int32_t>* readReady, std::set<std::int32_t>* writeReady,
        std::int64_t timeoutMs, std::set<int>* systemReadReady, std::set<int>* systemWriteReady);

    std::int32_t Release(std::int32_t epollId);

    // A connection's readiness changed for the kinds in events. Each epoll set
    // in epollIds that watches the socket for a kind gains it (enable) or
    // loses it; ids of sets that no longer exist are removed from epollIds.
    // The caller's epollIds is guarded by GetLock(); do not hold that lock
    // when calling.
    void UpdateEvents(std::int32_t socketId, std::set<std::int32_t>& epollIds, std::int32_t events, bool enable);

    // Guards every epoll set, and the connections' lists of epoll ids.
    Pal::Threading::Mutex& GetLock();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Udt
