/*
 * Links connections' nodes through their own pointers, without allocating. Insert and Update both
 * place a node at the tail, so the head has the oldest time as long as the times passed in do not
 * go backwards. The linked flag makes a second Insert, or an Update or Remove of an absent node,
 * do nothing.
 */
#include "udt/receive_list.h"

#include "udt/ticker.h"

namespace Udt {

void UdtReceiveList::Append(UdtReceiveNode* node)
{
    node->previous = tail_;
    node->next = nullptr;
    if (tail_ != nullptr)
        tail_->next = node;
    else
        head_ = node;
    tail_ = node;
    node->linked = true;
}

void UdtReceiveList::Unlink(UdtReceiveNode* node)
{
    if (node->previous != nullptr)
        node->previous->next = node->next;
    else
        head_ = node->next;
    if (node->next != nullptr)
        node->next->previous = node->previous;
    else
        tail_ = node->previous;
    node->previous = node->next = nullptr;
    node->linked = false;
}

void UdtReceiveList::Insert(UdtReceiveNode* node)
{
    if (node->linked)
        return;
    node->time = Ticker::GetTicks();
    Append(node);
}

void UdtReceiveList::Remove(UdtReceiveNode* node)
{
    if (node->linked)
        Unlink(node);
}

void UdtReceiveList::Update(UdtReceiveNode* node, std::int64_t now)
{
    if (!node->linked)
        return;
    node->time = now;
    // A node already at the tail only takes the new time.
    if (node != tail_) {
        Unlink(node);
        Append(node);
    }
}

} // namespace Udt
