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

    // Where the next packets and their peer addresses are packed (the one
    // after next: for the partner of a probe); Add keeps them.
    UdtPacket& NextPacket(int after = 0) { return packets_[count_ + after]; }
    sockaddr_in6* NextAddress(int after = 0) { return &addresses_[count_ + after]; }
    void Add(int packets) { count_ += packets; }

    bool IsEmpty() const { return count_ == 0; }
    // A batch that is not full still has room for a probe pair.
    bool IsFull() const { return count_ >= Capacity; }

    void Flush();

private:
    UdpChannel& channel_;
    // New data points into its send buffer's blocks; a retransmission is
    // copied into an array of the packet's own.
    std::array<UdtPacket, Capacity + 1> packets_;
    std::array<UdtPacket*, Capacity + 1> pointers_{};
    std::array<sockaddr_in6, Capacity + 1> addresses_{};
    int count_ = 0;
};

} // namespace Udt
