#pragma once

#include <cstdint>

namespace Pal {

// One block of whole pages straight from the virtual-memory system, starting
// on a page boundary and zero-filled when new. Move-only.
class PageAlignedBuffer {
public:
    PageAlignedBuffer() = default;
    explicit PageAlignedBuffer(int size);
    ~PageAlignedBuffer();

    PageAlignedBuffer(PageAlignedBuffer&& other) noexcept;
    PageAlignedBuffer& operator=(PageAlignedBuffer&& other) noexcept;
    PageAlignedBuffer(const PageAlignedBuffer&) = delete;
    PageAlignedBuffer& operator=(const PageAlignedBuffer&) = delete;

    // Makes the buffer hold at least size bytes. A size that fits the block
    // already held keeps the block and its contents. A failed allocation
    // leaves the buffer empty (no block, both sizes 0).
    void Allocate(int size);

    void* Data() { return data_; }
    const void* Data() const { return data_; }
    // The size last asked for.
    int Size() const { return size_; }
    // The size of the block held, a multiple of the page size.
    int AllocatedSize() const { return allocatedSize_; }

private:
    void Release() noexcept;

    void* data_ = nullptr;
    std::int32_t size_ = 0;
    std::int32_t allocatedSize_ = 0;
};

} // namespace Pal
