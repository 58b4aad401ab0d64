#pragma once

#include "pal/diagnostics/non_copyable.h"
#include "pal/threading/annotated_mutex.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Udt {

class Ticker;
class UdtConnection;
class UdtPacket;

// A connection's place in its multiplexer's send schedule. Owned by the
// connection; the fields are guarded by the schedule's lock.
struct UdtScheduleNode {
    // A send time before every clock reading: the connection sends next.
    static constexpr std::int64_t AtOnce = 1;

    UdtConnection* connection = nullptr;
    std::int64_t time = AtOnce;   // next send time, steady-clock nanoseconds
    std::int32_t heapIndex = -1;  // -1 when not scheduled
};

// The connections that have something to send, earliest send time first (a
// binary min-heap). The send worker pops the earliest one when its time has
// come and asks it for a packet.
class UdtSendScheduleList : Pal::NonCopyable {
public:
    // The window lock and condition wake an idle send worker when the first
    // connection is scheduled; the timer wakes a sleeping one when an earlier
    // time comes in.
    UdtSendScheduleList(
        Pal::Threading::Mutex& windowLock, std::condition_variable& windowCondition, std::shared_ptr<Ticker> timer);

    // Puts the connection on the schedule at once. With reschedule, a
    // connection already on it moves to the front; otherwise it keeps its time.
    void Update(UdtConnection* connection, bool reschedule);
    void Remove(UdtConnection* connection);

    // When the earliest connection's time has come, or comes within the
    // window (nanoseconds) from now: takes it off, asks it for a data packet
    // and, when one is given, fills the peer address and puts the connection
    // back at its next time. A packet taken ahead of its time counts as sent
    // at that time, so the pacing keeps its rate. A packet that starts a
    // probe pair brings its partner into the second slot at once, so that
    // the two leave together. Returns the packets packed (0, 1 or 2), or -1
    // when no connection's time comes within the window. Only the send
    // worker pops: it is awake, so putting a connection back does not
    // interrupt its sleep.
    int Pop(sockaddr_in6* address, UdtPacket& packet, sockaddr_in6* partnerAddress, UdtPacket& partner,
        std::int64_t window);

    // Lock-free, so an idle worker may test it under the window lock.
    bool IsEmpty() const { return count_.load() == 0; }
    // The earliest time, 0 when empty.
    std::int64_t NextTime();

private:
    // Both wake a sleeping worker whose next time may have changed, unless
    // the worker itself is the caller.
    void Insert(UdtScheduleNode* node, std::int64_t time, bool byWorker = false) REQUIRES(lock_);
    void RemoveNode(UdtScheduleNode* node, bool byWorker = false) REQUIRES(lock_);
    void SiftUp(std::size_t index) REQUIRES(lock_);
    void SiftDown(std::size_t index) REQUIRES(lock_);
    void Place(UdtScheduleNode* node, std::size_t index) REQUIRES(lock_);

    Pal::Threading::Mutex lock_;
    std::vector<UdtScheduleNode*> heap_ GUARDED_BY(lock_); // grows as needed
    std::atomic<std::size_t> count_{0};  // heap_.size(), for IsEmpty
    Pal::Threading::Mutex& windowLock_;
    std::condition_variable& windowCondition_;
    std::shared_ptr<Ticker> timer_;
};

} // namespace Udt
