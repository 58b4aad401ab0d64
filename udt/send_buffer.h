#pragma once

#include "pal/diagnostics/non_copyable.h"

#include <cstdint>
#include <iosfwd>
#include <memory>

namespace Udt {

// The bytes a connection has accepted from the application and the peer has
// not acknowledged yet, cut into payload-sized blocks. Each message gets a
// message word (boundary bits 31-30, in-order bit 29, number in bits 28-0)
// that goes into word 1 of its data packets. A block handed out stays valid
// only until it is acknowledged: Ack frees it for the writer to fill again
// (the connection's writer first waits for the send worker's batch that may
// still name it, see GetAcknowledgedBlocks).
// A block may also point at bytes the writer lent (AddLent) instead of
// holding a copy, until the writer takes them back (TakeBackLent).
//
// Threads: one writer (AddData, AddLent, AddFromStream, TakeBackLent, Grow)
// and one first-time reader (ReadNext) run without the lock; ReadAt and Ack
// take it.
// CurrentSize may be read anywhere.
class UdtSendBuffer : Pal::NonCopyable {
public:
    UdtSendBuffer(std::int32_t initialBlocks, std::int32_t blockSize);
    ~UdtSendBuffer();

    // Copies one message into blocks, growing as needed; a length of 0 adds
    // no block but uses a message number. A negative TTL never expires.
    void AddData(const char* data, std::int32_t length, std::int64_t ttlMilliseconds = -1, bool inOrder = false);
    // As AddData, but the blocks point into data, which the writer leaves
    // as it is until TakeBackLent has returned: one copy fewer per byte.
    void AddLent(const char* data, std::int32_t length);
    // Copies the lent bytes of the blocks still held into their own
    // storage and points the blocks there. A pointer that the reader took
    // before may still be in use: the caller waits for that reader.
    void TakeBackLent();
    // One in-order message of up to length bytes read from the stream; the
    // bytes read.
    std::int32_t AddFromStream(std::istream& stream, std::int32_t length);

    // Adds as many blocks as the buffer started with.
    void Grow();
    // Grows the buffer until a message of length bytes fits. The blocks the
    // writer's next message of at most that length fills are free from now
    // on: later acknowledgements free only blocks beyond them.
    void Reserve(std::int32_t length);

    // The next block never sent: its length, or 0 when there is none.
    std::int32_t ReadNext(char*& data, std::uint32_t& messageWord);

    // The block offset blocks after the oldest unacknowledged one: its
    // length, 0 when the buffer holds no such block, or -1 when its message
    // has expired. Then messageWord is the message number, messageLength
    // the message's blocks from that one on, and no block of it will be
    // handed out by ReadNext.
    std::int32_t ReadAt(std::int32_t offset, char*& data, std::uint32_t& messageWord, std::int32_t& messageLength);

    // Releases the oldest blocks (at most as many as are held).
    void Ack(std::int32_t blocks);

    // Blocks written and not acknowledged.
    std::int32_t CurrentSize() const;
    // Blocks acknowledged since the buffer was made. Read after Reserve, it
    // counts every acknowledgement that freed a block the next message
    // fills; a writer that finds it as it was when it last waited for the
    // send worker's batch fills no block that a packet still on its way to
    // the socket names.
    std::uint64_t GetAcknowledgedBlocks() const;
    std::int32_t GetCapacity() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Udt
