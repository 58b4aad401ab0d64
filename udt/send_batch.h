#pragma once

#include "pal/diagnostics/non_copyable.h"
#include "udt/packet.h"

#include <netinet/in.h>

#include <array>

namespace Udt {

class UdpChannel;

// The data packets the send worker has packed and not yet handed to the
// socket; Flush sends them in order in as few system calls as the channel
// can. The worker fills it only with packets that are due, and flushes it
// before every wait, so no packet waits in it.
class UdtSendBatch : Pal::NonCopyable {
public:
    static constexpr int Capacity = 32;

    explicit UdtSendBatch(UdpChannel& channel);

    // Where the next packet and its peer address are packed; Add keeps them.
    UdtPacket& NextPacket() { return packets_[count_]; }
    sockaddr_in6* NextAddress() { return &addresses_[count_]; }
    void Add() { ++count_; }

    bool IsEmpty() const { return count_ == 0; }
    bool IsFull() const { return count_ == Capacity; }

    void Flush();

private:
    UdpChannel& channel_;
    // Each packet keeps the array its payloads are copied into, reused.
    std::array<UdtPacket, Capacity> packets_;
    std::array<UdtPacket*, Capacity> pointers_{};
    std::array<sockaddr_in6, Capacity> addresses_{};
    int count_ = 0;
};

} // namespace Udt
