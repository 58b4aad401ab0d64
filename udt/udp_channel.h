#pragma once

#include "pal/diagnostics/non_copyable.h"
#include "pal/threading/annotated_mutex.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace Udt {

class UdtCoalescedReceive;
class UdtPacket;

// The one UDP socket of a multiplexer. Sends and receives whole transport
// packets with scatter/gather I/O: the header and the payload are separate
// vector entries, so a payload is never copied on the way out and lands
// straight in its receive unit on the way in. Converts the header, and a
// control packet's words, between host and network order around each call.
//
// One send worker and one receive worker use it at the same time; opening,
// attaching and closing happen while neither runs.
class UdpChannel : Pal::NonCopyable {
public:
    // ipVersion: AF_INET, or any other value for IPv6.
    explicit UdpChannel(int ipVersion = AF_INET);
    ~UdpChannel();

    // Creates a datagram socket (failure 1000) and binds it to the address,
    // or to a port the system picks when address is null (failure 1003),
    // then applies the socket options. Closes any socket held before.
    void Open(const sockaddr* address);
    // Adopts an existing UDP socket, which the channel closes from then on.
    void Attach(int descriptor);
    void Close();

    // Kernel buffer sizes, applied at the next open or ApplyBufferSizes.
    // When the kernel grants less, the channel goes on with what it got.
    void SetSendBufferSize(std::int32_t bytes) { sendBufferSize_ = bytes; }
    void SetReceiveBufferSize(std::int32_t bytes) { receiveBufferSize_ = bytes; }
    void ApplyBufferSizes();
    // The receive buffer never holds less than this from now on, applied
    // at once to an open socket; a smaller size set later is raised to it.
    // A listener's port must hold the window its connections are offered:
    // what does not fit while the receive worker is held up, the kernel
    // drops, and every drop costs a loss report and a slower sender.
    void RaiseReceiveBufferSize(std::int32_t bytes);
    // What the kernel granted to the open socket (it reports double).
    std::int32_t GetGrantedSendBufferSize() const;
    std::int32_t GetGrantedReceiveBufferSize() const;

    void GetSocketName(sockaddr* address) const;

    // One datagram; the system call's result (bytes sent, or -1). The
    // packet's words are converted in place and back, so it must not be
    // shared with another thread during the call.
    int SendTo(const sockaddr* destination, UdtPacket& packet);

    // Up to count packets in as few system calls as the kernel allows:
    // sendmmsg, and where the kernel offers UDP segmentation offload each
    // run of equal-sized packets to one peer as one message (a shorter
    // packet may close a run). The wire sees the same datagrams either way.
    // When the offload fails at run time the channel sends plainly from
    // then on. A packet the kernel refuses is skipped, as a lost datagram
    // would be. Converts each packet as SendTo does; returns the count sent.
    int SendBatch(UdtPacket* const* packets, const sockaddr_in6* destinations, int count);

    // Receives one datagram into the packet's header and its payload of the
    // packet's length, waiting at most 10 ms. Returns the payload length, or
    // -1 (also set as the packet's length) when nothing usable arrived: a
    // time-out, an error, a datagram shorter than a header, or one too
    // large for the payload buffer.
    int ReceiveFrom(sockaddr* source, UdtPacket& packet);

    // Up to count datagrams in as few calls as the kernel allows: waits at
    // most 10 ms for the first, then takes only what is queued already.
    // Each packet and source is filled as ReceiveFrom fills them, in the
    // order the datagrams arrived (a packet length of -1 marks a datagram
    // that is no packet of ours, or a packet left unused); each arrival,
    // when given, with the time the kernel received the datagram, on the
    // transport's clock (nanoseconds; the present where the kernel gave
    // none). Where the kernel coalesces runs of datagrams on their way in
    // (UDP_GRO), each run is split back into its datagrams here, and what
    // does not fit into the packets given comes first in the next call. The
    // packets used, 0 when none.
    int ReceiveBatch(UdtPacket* const* packets, sockaddr_in6* sources, int count, std::int64_t* arrivals = nullptr);
    // The same for what is queued already, without waiting.
    int ReceiveQueued(UdtPacket* const* packets, sockaddr_in6* sources, int count, std::int64_t* arrivals);
    // How many packets the next ReceiveBatch can fill: a receiver that
    // offers that many keeps nothing back.
    int GetReceiveBatchWanted() const;
    // The packets of one receive whose datagrams land one after the other
    // when they come in a row: one coalesced message's, or one each of a
    // batch of single datagrams.
    int GetPacketsInARow() const;
    // The longest ReceiveBatch waits for a datagram, at most the 10 ms of
    // every receive; a wakeable wait also ends at WakeReceive.
    void SetReceiveWait(std::int64_t microseconds, bool wakeable = false);
    // False when the channel cannot be woken: it had no event descriptor
    // to spare.
    bool CanWakeReceive() const { return wake_ >= 0; }
    // Ends the receive worker's wakeable wait, or the next one, at once.
    // Any thread.
    void WakeReceive() const;

    bool UsesSegmentationOffload() const { return segmentationOffload_.load(); }
    bool UsesReceiveCoalescing() const { return coalesced_ != nullptr; }

    int GetDescriptor() const { return socket_; }

private:
    void Bind(const sockaddr* address);
    void DetectSegmentationOffload();
    int SendConverted(UdtPacket* const* packets, const sockaddr_in6* destinations, int count);
    int FinishReceive(int result, int flags, UdtPacket& packet) const;
    void SetSocketOptions();
    // False when nothing arrived within the receive wait.
    bool AwaitDatagram() const;
    int Receive(UdtPacket* const* packets, sockaddr_in6* sources, int count, std::int64_t* arrivals, int flags);
    void ApplyBufferSize(int option, std::int32_t bytes, const char* name);
    std::int32_t GrantedBufferSize(int option) const;

    const int ipVersion_;
    const socklen_t addressLength_;
    std::atomic<int> socket_{-1};
    std::atomic<std::int32_t> sendBufferSize_{65536};
    std::atomic<std::int32_t> receiveBufferSize_{65536};
    std::atomic<std::int32_t> receiveBufferFloor_{0};
    // One application of the sizes at a time: an application thread's and
    // the receive worker's raise must not undo each other.
    Pal::Threading::Mutex bufferLock_;
    std::atomic<bool> segmentationOffload_{false};
    // Set when the socket is opened or attached; then the receive worker's.
    std::unique_ptr<UdtCoalescedReceive> coalesced_;
    std::int64_t receiveWaitUs_ = 10000; // the receive worker's
    bool wakeable_ = false;              // the receive worker's
    const int wake_;                     // an event descriptor, or -1
};

} // namespace Udt
