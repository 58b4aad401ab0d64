#pragma once

#include "pal/diagnostics/non_copyable.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>

namespace Udt {

class UdtPacket;

// The receive side of a UDP socket that takes coalesced datagrams (UDP_GRO):
// the kernel hands a run of equal-sized datagrams from one peer over as one
// message, one buffer and one wake-up instead of one per datagram. This
// splits every message back into the datagrams that were sent, in their
// order, so the protocol sees the same packets as without the coalescing.
//
// Each message is laid out across several packets, cut at the datagram size
// of the runs seen last, so that such a run lands in them one datagram a
// packet without a copy. A message of another shape is split by copying, and
// the datagrams that do not fit into one call's packets are kept, copied,
// for the next call. The receive worker's alone.
class UdtCoalescedReceive : Pal::NonCopyable {
public:
    // Asks the kernel to coalesce on the socket; false where it cannot.
    static bool Enable(int socket);

    explicit UdtCoalescedReceive(socklen_t addressLength);
    ~UdtCoalescedReceive();

    // As UdpChannel::ReceiveBatch, except that a packet of length -1 may
    // also be a slot that a message did not need. Datagrams kept from the
    // call before come first, without a wait.
    // flags: MSG_WAITFORONE, or MSG_DONTWAIT for what is queued already.
    int Receive(int socket, UdtPacket* const* packets, sockaddr_in6* sources, int count, std::int64_t* arrivals,
        int flags);

    // The packets one call can fill with the layout it uses next.
    int PacketsWanted() const;
    // The packets one coalesced message of the last run's datagrams fills.
    int PacketsPerMessage() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Udt
