/*
 * Keeps the connections that have data to send in a binary min-heap ordered by send time, with
 * lock_ held around each public entry point here. Update puts a connection on the heap, and Pop,
 * called by the send worker, takes the front one, asks it for a packet and puts it back at the
 * next time it names. Each node records its own slot, so a connection can leave from the middle
 * without a search.
 */
#include "udt/send_schedule.h"

#include "pal/threading/annotated_mutex.h"
#include "udt/address.h"
#include "udt/connection.h"
#include "udt/packet.h"
#include "udt/ticker.h"

#include <algorithm>
#include <cstring>

namespace Udt {

UdtSendScheduleList::UdtSendScheduleList(Pal::Threading::Mutex& windowLock, std::condition_variable& windowCondition,
    std::shared_ptr<Ticker> timer)
    : windowLock_(windowLock), windowCondition_(windowCondition), timer_(std::move(timer))
{
}

// Slot and back-index change together here; RemoveNode relies on heapIndex to find the node.
void UdtSendScheduleList::Place(UdtScheduleNode* node, std::size_t index)
{
    heap_[index] = node;
    node->heapIndex = static_cast<std::int32_t>(index);
}

void UdtSendScheduleList::SiftUp(std::size_t index)
{
    UdtScheduleNode* node = heap_[index];
    while (index > 0) {
        const std::size_t parent = (index - 1) / 2;
        // Equal times stop the climb, so a newcomer does not pass an entry with the same time.
        if (node->time >= heap_[parent]->time)
            break;
        Place(heap_[parent], index);
        index = parent;
    }
    Place(node, index);
}

void UdtSendScheduleList::SiftDown(std::size_t index)
{
    UdtScheduleNode* node = heap_[index];
    const std::size_t size = heap_.size();
    for (;;) {
        std::size_t child = index * 2 + 1;
        if (child >= size)
            break;
        // The smaller child must rise, or it would end up below its larger sibling. The size test
        // covers a last parent with one child.
        if (child + 1 < size && heap_[child + 1]->time < heap_[child]->time)
            ++child;
        if (heap_[child]->time >= node->time)
            break;
        Place(heap_[child], index);
        index = child;
    }
    Place(node, index);
}

void UdtSendScheduleList::Insert(UdtScheduleNode* node, std::int64_t time, bool byWorker)
{
    if (node->heapIndex >= 0)
        return;
    const bool wasEmpty = heap_.empty();
    node->time = time;
    heap_.push_back(node);
    count_.store(heap_.size());
    // push_back leaves heapIndex at -1; the sift sets it.
    SiftUp(heap_.size() - 1);
    if (node->heapIndex == 0 && !byWorker)
        timer_->Interrupt();
    // An idle worker waits on the condition, not the timer. count_ is stored before windowLock_ is
    // taken, so a worker testing IsEmpty under that lock either sees the entry or is already
    // waiting for this notify.
    if (wasEmpty) {
        Pal::Threading::LockGuard window(windowLock_);
        windowCondition_.notify_one();
    }
}

void UdtSendScheduleList::RemoveNode(UdtScheduleNode* node, bool byWorker)
{
    if (node->heapIndex >= 0) {
        const std::size_t index = static_cast<std::size_t>(node->heapIndex);
        UdtScheduleNode* last = heap_.back();
        heap_.pop_back();
        count_.store(heap_.size());
        node->heapIndex = -1;
        if (last != node) {
            Place(last, index);
            // The moved entry may belong above or below its new place.
            SiftUp(index);
            // SiftUp may have moved the entry, so its current index is read again.
            SiftDown(static_cast<std::size_t>(last->heapIndex));
        }
    }
    if (heap_.size() == 1 && !byWorker)
        timer_->Interrupt();
}

void UdtSendScheduleList::Update(UdtConnection* connection, bool reschedule)
{
    Pal::Threading::LockGuard lock(lock_);
    UdtScheduleNode* node = connection->GetScheduleNode();
    if (node->heapIndex < 0) {
        Insert(node, UdtScheduleNode::AtOnce);
        return;
    }
    if (!reschedule)
        return;
    // AtOnce is the lowest time used, so the front node can take it without a sift.
    if (node->heapIndex == 0) {
        node->time = UdtScheduleNode::AtOnce;
        timer_->Interrupt();
        return;
    }
    // Insert ignores a node that is still scheduled, so it has to come off first.
    RemoveNode(node);
    Insert(node, UdtScheduleNode::AtOnce);
}

void UdtSendScheduleList::Remove(UdtConnection* connection)
{
    Pal::Threading::LockGuard lock(lock_);
    RemoveNode(connection->GetScheduleNode());
}

int UdtSendScheduleList::Pop(sockaddr_in6* address, UdtPacket& packet, sockaddr_in6* partnerAddress,
    UdtPacket& partner, std::int64_t window)
{
    Pal::Threading::LockGuard lock(lock_);
    const std::int64_t now = Ticker::GetTicks();
    if (heap_.empty() || now + window < heap_[0]->time)
        return -1;
    UdtScheduleNode* node = heap_[0];
    // With now at 1000, an entry due at 1150 counts as sent at 1150, while an overdue one counts
    // from 1000 and gains no burst.
    const std::int64_t sendTime = std::max(now, node->time);
    RemoveNode(node, true);
    UdtConnection* connection = node->connection;
    // Returning 0 here leaves the connection off the schedule.
    if (!connection->IsConnected() || connection->IsBroken())
        return 0;
    std::int64_t nextTime = 0;
    if (connection->PackDataPacket(packet, &nextTime, sendTime) <= 0)
        return 0;
    const auto addressTo = [connection](sockaddr_in6* to) {
        std::memset(to, 0, sizeof(*to));
        std::memcpy(to, connection->GetPeerAddress(), UdtAddress::Length(connection->GetIpVersion()));
    };
    addressTo(address);
    int packed = 1;
    if (connection->OwesProbePartner() && connection->PackDataPacket(partner, &nextTime, sendTime) > 0) {
        addressTo(partnerAddress);
        packed = 2;
    }
    // Without a next time the connection stays off until Update adds it again.
    if (nextTime > 0)
        Insert(node, nextTime, true);
    return packed;
}

std::int64_t UdtSendScheduleList::NextTime()
{
    Pal::Threading::LockGuard lock(lock_);
    return heap_.empty() ? 0 : heap_[0]->time;
}

} // namespace Udt
