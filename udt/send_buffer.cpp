#include "udt/send_buffer.h"

#include "pal/threading/annotated_mutex.h"
#include "udt/exception.h"
#include "udt/sequence.h"
#include "udt/ticker.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <istream>
#include <mutex>
#include <vector>

namespace Udt {

namespace {

constexpr std::uint32_t firstBit = 0x80000000u;
constexpr std::uint32_t lastBit = 0x40000000u;
constexpr std::uint32_t inOrderBit = 0x20000000u;
constexpr std::uint32_t numberMask = 0x1FFFFFFFu;

struct Block {
    // own, or bytes the writer lent; the writer switches it while the
    // reader may look.
    std::atomic<char*> data{nullptr};
    char* own = nullptr;
    std::int32_t length = 0;
    std::uint32_t messageWord = 0;
    std::int64_t originTime = 0; // microseconds of the transport clock
    std::int64_t ttlMilliseconds = -1;
    Block* next = nullptr;
};

} // namespace

struct UdtSendBuffer::Impl {
    Pal::Threading::Mutex lock; // also guards the walks from first (ReadAt, Ack), and count's updates

    std::vector<std::unique_ptr<Block[]>> blocks;  // never freed before the buffer
    std::vector<std::unique_ptr<char[]>> storage;  // one area per growth step
    Block* first GUARDED_BY(lock) = nullptr;       // oldest unacknowledged
    // The block ReadAt found last, and its offset from first: losses are
    // resent mostly in order, so the next look-up walks on from there
    // instead of from first across the whole window. Null when unknown.
    Block* found GUARDED_BY(lock) = nullptr;
    std::int32_t foundOffset GUARDED_BY(lock) = 0;
    std::atomic<Block*> current{nullptr};          // next to send for the first time; the send worker's
    std::atomic<Block*> last{nullptr};             // next to write; published by the writer after filling
    std::int32_t step = 0;
    std::int32_t blockSize = 0;
    std::int32_t capacity = 0;                     // the writer's
    std::int32_t nextMessage = 1;                  // the writer's
    bool lent = false;                             // the writer's: blocks may point at lent bytes
    std::atomic<std::int32_t> count{0};
    std::atomic<std::uint64_t> acknowledged{0};    // blocks released by Ack, ever

    // step fresh blocks linked in a chain; returns the first and the last.
    std::pair<Block*, Block*> MakeBlocks()
    {
        // Not cleared: a block is sent only after the writer filled it.
        storage.emplace_back(new char[static_cast<std::size_t>(step) * static_cast<std::size_t>(blockSize)]);
        blocks.push_back(std::make_unique<Block[]>(static_cast<std::size_t>(step)));
        Block* made = blocks.back().get();
        for (std::int32_t i = 0; i < step; ++i) {
            made[i].own = storage.back().get() + static_cast<std::size_t>(i) * static_cast<std::size_t>(blockSize);
            made[i].data.store(made[i].own, std::memory_order_relaxed);
            made[i].next = i + 1 < step ? &made[i + 1] : nullptr;
        }
        capacity += step;
        return {made, &made[step - 1]};
    }

    std::int32_t BlocksFor(std::int32_t length) const
    {
        if (length < 0)
            throw UdtException(UdtErrorCode::BadParameters);
        return static_cast<std::int32_t>((std::int64_t{length} + blockSize - 1) / blockSize);
    }

    // Writer: step more blocks, linked in directly after the last block, so
    // writing goes on into them before it reaches the older blocks again.
    void Grow()
    {
        Block* end = last.load(std::memory_order_relaxed);
        auto [head, tail] = MakeBlocks();
        tail->next = end->next;
        end->next = head;
    }

    // Writer: room for n more blocks, keeping one block free.
    void MakeRoom(std::int32_t n)
    {
        while (std::int64_t{count.load()} + n >= capacity)
            Grow();
    }

    std::uint32_t MessageWord(std::int32_t index, std::int32_t blocksInMessage, bool inOrder) const
    {
        std::uint32_t word = static_cast<std::uint32_t>(nextMessage) | (inOrder ? inOrderBit : 0u);
        if (index == 0)
            word |= firstBit;
        if (index == blocksInMessage - 1)
            word |= lastBit;
        return word;
    }

    // Writer: one message of length bytes into blocks, copied or lent.
    void Add(const char* data, std::int32_t length, std::int64_t ttlMilliseconds, bool inOrder, bool lend)
    {
        const std::int32_t n = BlocksFor(length);
        MakeRoom(n);
        const std::int64_t now = Ticker::GetTime();
        Block* block = last.load(std::memory_order_relaxed);
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int64_t offset = std::int64_t{i} * blockSize;
            const auto size = static_cast<std::int32_t>(std::min<std::int64_t>(blockSize, length - offset));
            if (lend) {
                block->data.store(const_cast<char*>(data + offset), std::memory_order_relaxed);
            } else {
                std::memcpy(block->own, data + offset, static_cast<std::size_t>(size));
                block->data.store(block->own, std::memory_order_relaxed);
            }
            block->length = size;
            block->messageWord = MessageWord(i, n, inOrder);
            block->originTime = now;
            block->ttlMilliseconds = ttlMilliseconds;
            block = block->next;
        }
        lent = lent || lend;
        Publish(block, n);
    }

    // Writer: makes the filled blocks visible to the readers. The count goes
    // up first, so an acknowledgement of a block just sent never finds the
    // count below it.
    void Publish(Block* newLast, std::int32_t filled)
    {
        {
            Pal::Threading::LockGuard guard(lock);
            count.fetch_add(filled);
        }
        last.store(newLast, std::memory_order_release);
        nextMessage = UdtMessageNumber::Increment(nextMessage);
    }
};

UdtSendBuffer::UdtSendBuffer(std::int32_t initialBlocks, std::int32_t blockSize)
    : impl_(std::make_unique<Impl>())
{
    if (initialBlocks < 1 || blockSize < 1)
        throw UdtException(UdtErrorCode::BadParameters);
    impl_->step = initialBlocks;
    impl_->blockSize = blockSize;
    auto [head, tail] = impl_->MakeBlocks();
    tail->next = head; // the ring
    impl_->first = head;
    impl_->current.store(head);
    impl_->last.store(head);
}

UdtSendBuffer::~UdtSendBuffer() = default;

void UdtSendBuffer::AddData(const char* data, std::int32_t length, std::int64_t ttlMilliseconds, bool inOrder)
{
    impl_->Add(data, length, ttlMilliseconds, inOrder, false);
}

void UdtSendBuffer::AddLent(const char* data, std::int32_t length)
{
    impl_->Add(data, length, -1, false, true);
}

void UdtSendBuffer::TakeBackLent()
{
    Impl& b = *impl_;
    if (!b.lent)
        return;
    b.lent = false;
    Block* block = nullptr;
    std::int32_t held = 0;
    {
        Pal::Threading::LockGuard guard(b.lock);
        block = b.first;
        held = b.count.load();
    }
    // Without the lock: a block acknowledged meanwhile is free, and only
    // this writer fills it again.
    for (std::int32_t i = 0; i < held; ++i, block = block->next) {
        const char* data = block->data.load(std::memory_order_relaxed);
        if (data == block->own)
            continue;
        std::memcpy(block->own, data, static_cast<std::size_t>(block->length));
        block->data.store(block->own, std::memory_order_release);
    }
}

std::int32_t UdtSendBuffer::AddFromStream(std::istream& stream, std::int32_t length)
{
    Impl& b = *impl_;
    const std::int32_t n = b.BlocksFor(length);
    b.MakeRoom(n);
    const std::int64_t now = Ticker::GetTime();
    Block* block = b.last.load(std::memory_order_relaxed);
    Block* lastFilled = nullptr;
    std::int32_t filled = 0;
    std::int32_t total = 0;
    for (std::int32_t i = 0; i < n && stream.good(); ++i) {
        const std::int64_t offset = std::int64_t{i} * b.blockSize;
        const auto wanted = static_cast<std::int32_t>(std::min<std::int64_t>(b.blockSize, length - offset));
        block->data.store(block->own, std::memory_order_relaxed);
        stream.read(block->own, wanted);
        const auto got = static_cast<std::int32_t>(stream.gcount());
        if (got <= 0)
            break;
        block->length = got;
        block->messageWord = b.MessageWord(i, n, true);
        block->originTime = now;
        block->ttlMilliseconds = -1;
        lastFilled = block;
        block = block->next;
        ++filled;
        total += got;
    }
    // A stream that ends early still ends its message where its data ends.
    if (lastFilled != nullptr)
        lastFilled->messageWord |= lastBit;
    b.Publish(block, filled);
    return total;
}

void UdtSendBuffer::Grow()
{
    impl_->Grow();
}

void UdtSendBuffer::Reserve(std::int32_t length)
{
    impl_->MakeRoom(impl_->BlocksFor(length));
}

std::int32_t UdtSendBuffer::ReadNext(char*& data, std::uint32_t& messageWord)
{
    Impl& b = *impl_;
    Block* current = b.current.load(std::memory_order_relaxed);
    if (current == b.last.load(std::memory_order_acquire))
        return 0;
    data = current->data.load(std::memory_order_acquire);
    messageWord = current->messageWord;
    b.current.store(current->next, std::memory_order_relaxed);
    return current->length;
}

std::int32_t UdtSendBuffer::ReadAt(std::int32_t offset, char*& data, std::uint32_t& messageWord,
                                   std::int32_t& messageLength)
{
    Impl& b = *impl_;
    Pal::Threading::LockGuard guard(b.lock);
    if (offset < 0 || offset >= b.count.load())
        return 0; // not a block this buffer holds: nothing to resend
    Block* p = b.first;
    std::int32_t at = 0;
    if (b.found != nullptr && b.foundOffset <= offset) {
        p = b.found;
        at = b.foundOffset;
    }
    for (; at < offset; ++at)
        p = p->next;
    b.found = p;
    b.foundOffset = offset;

    if (p->ttlMilliseconds >= 0 && Ticker::GetTime() - p->originTime > p->ttlMilliseconds * 1000) {
        const std::uint32_t number = p->messageWord & numberMask;
        messageWord = number;
        messageLength = 1;
        Block* const last = b.last.load(std::memory_order_acquire);
        Block* const current = b.current.load(std::memory_order_relaxed);
        bool passesCurrent = p == current;
        Block* walk = p->next;
        while (walk != last && (walk->messageWord & numberMask) == number) {
            passesCurrent = passesCurrent || walk == current;
            ++messageLength;
            walk = walk->next;
        }
        if (passesCurrent)
            b.current.store(walk, std::memory_order_relaxed); // the rest of the message is never sent
        return -1;
    }
    data = p->data.load(std::memory_order_acquire);
    messageWord = p->messageWord;
    return p->length;
}

void UdtSendBuffer::Ack(std::int32_t blocks)
{
    Impl& b = *impl_;
    Pal::Threading::LockGuard guard(b.lock);
    const std::int32_t n = std::clamp(blocks, 0, b.count.load());
    for (std::int32_t i = 0; i < n; ++i)
        b.first = b.first->next;
    b.foundOffset -= n;
    if (b.foundOffset < 0)
        b.found = nullptr;
    // Before the count: a writer whose room counts these blocks free sees
    // them counted here too.
    b.acknowledged.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_release);
    b.count.fetch_sub(n);
    Ticker::TriggerEvent();
}

std::int32_t UdtSendBuffer::CurrentSize() const
{
    return impl_->count.load();
}

std::uint64_t UdtSendBuffer::GetAcknowledgedBlocks() const
{
    return impl_->acknowledged.load(std::memory_order_acquire);
}

std::int32_t UdtSendBuffer::GetCapacity() const
{
    return impl_->capacity;
}

} // namespace Udt
