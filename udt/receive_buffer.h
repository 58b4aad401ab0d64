#pragma once

#include "pal/diagnostics/non_copyable.h"

#include <cstdint>
#include <iosfwd>
#include <memory>

namespace Udt {

struct UdtUnit;
class UdtUnitQueue;

// A ring of slots, each holding one received data packet in its unit until
// the application has read it. Positions are offsets from the acknowledged
// position; the connection turns sequence numbers into them. One slot always
// stays empty.
//
// Threads: one receiving thread (AddUnit, Ack, DropMessage) and one reading
// thread (Read, ReadToStream, ScanMessage, MessageCount, ReadMessage); the
// sizes may be read by either. The unit queue must outlive the buffer.
class UdtReceiveBuffer : Pal::NonCopyable {
public:
    UdtReceiveBuffer(UdtUnitQueue& queue, std::int32_t slotCount);
    // Returns every unit still held to the unit queue.
    ~UdtReceiveBuffer();

    // Takes the unit into the slot offset after the acknowledged position:
    // 0, or -1 when that slot is taken (a duplicate) or lies outside the free
    // space; the caller keeps a refused unit.
    int AddUnit(UdtUnit* unit, std::int32_t offset);

    // Copies up to length acknowledged bytes; the bytes copied. A unit whose
    // datagram landed at its place in the destination is not copied.
    std::int32_t Read(char* destination, std::int32_t length);
    // The same into a stream; stops at the first write the stream refuses.
    std::int32_t ReadToStream(std::ostream& stream, std::int32_t length);

    // Copies the payload of every held unit whose datagram landed in lent
    // bytes into the unit itself. The reading thread's, once no datagram
    // can land there any more.
    void TakeBackPlaced();

    // Makes slots more slots readable (at most the free space).
    void Ack(std::int32_t slots);

    // Acknowledged slots not yet read, and free slots.
    std::int32_t DataSize() const;
    std::int32_t AvailableSize() const;

    // Marks the held units of that message (bits 28-0 of the message word) dropped.
    void DropMessage(std::int32_t messageNumber);

    // Finds the next whole readable message after releasing unusable units
    // at the read position: its first and last slot, and whether its end
    // lies beyond the acknowledged position.
    bool ScanMessage(std::int32_t& head, std::int32_t& tail, bool& pastAck);
    // 1 when a whole message can be read, else 0.
    std::int32_t MessageCount();
    // Copies the next whole message, cut to length; 0 when none is ready.
    std::int32_t ReadMessage(char* destination, std::int32_t length);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Udt
