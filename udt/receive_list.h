#pragma once

#include "pal/diagnostics/non_copyable.h"

#include <atomic>
#include <cstdint>

namespace Udt {

class UdtConnection;

// A connection's place in its multiplexer's receive list. Owned by the
// connection; everything but onList belongs to the receive worker.
struct UdtReceiveNode {
    UdtConnection* connection = nullptr;
    std::int64_t time = 1; // steady-clock nanoseconds of the last timer check
    UdtReceiveNode* previous = nullptr;
    UdtReceiveNode* next = nullptr;
    bool linked = false;
    // Set when the connection is handed to the receive queue, cleared by the
    // worker once it has let go of the connection for good; the collector
    // frees a socket only when it is clear.
    std::atomic<bool> onList{false};
};

// The established connections of a multiplexer, the one whose timers were
// checked longest ago first. Receive worker only.
class UdtReceiveList : Pal::NonCopyable {
public:
    // Appends the node with the time now.
    void Insert(UdtReceiveNode* node);
    void Remove(UdtReceiveNode* node);
    // The time given, and to the tail.
    void Update(UdtReceiveNode* node, std::int64_t now);

    UdtReceiveNode* Head() const { return head_; }

private:
    void Unlink(UdtReceiveNode* node);
    void Append(UdtReceiveNode* node);

    UdtReceiveNode* head_ = nullptr;
    UdtReceiveNode* tail_ = nullptr;
};

} // namespace Udt
