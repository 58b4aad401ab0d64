#include "pal/system/page_aligned_buffer.h"

#include "pal/diagnostics/exception.h"
#include "pal/system/system_info.h"

#include <limits>
#include <utility>

#include <sys/mman.h>

namespace Pal {
namespace {

// A block of at least this size is asked to be backed by huge pages.
constexpr std::int64_t HugePageSize = 2 * 1024 * 1024;

} // namespace

PageAlignedBuffer::PageAlignedBuffer(int size)
{
    Allocate(size);
}

PageAlignedBuffer::~PageAlignedBuffer()
{
    Release();
}

PageAlignedBuffer::PageAlignedBuffer(PageAlignedBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      allocatedSize_(std::exchange(other.allocatedSize_, 0))
{
}

PageAlignedBuffer& PageAlignedBuffer::operator=(PageAlignedBuffer&& other) noexcept
{
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        allocatedSize_ = std::exchange(other.allocatedSize_, 0);
    }
    return *this;
}

void PageAlignedBuffer::Allocate(int size)
{
    if (size <= 0) {
        auto message = MessageStream();
        message << "Size value too small";
        ThrowRuntimeException(message);
    }
    if (data_ != nullptr && allocatedSize_ >= size) {
        size_ = size;
        return;
    }
    Release();
    const std::int64_t rounded = System::SystemInfo::RoundUpToPageSize(size);
    void* block = MAP_FAILED;
    if (rounded <= std::numeric_limits<std::int32_t>::max())
        block = ::mmap(nullptr, static_cast<std::size_t>(rounded), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        auto message = MessageStream();
        message << "Could not allocate page aligned memory for size: " << rounded;
        ThrowRuntimeException(message);
    }
    // Only a hint, and it makes nothing resident: but a 32 MiB segment then
    // takes 16 page faults when it is first filled instead of 8,192, which
    // cost a transfer a tenth of a second or more for each new segment on a
    // virtual machine.
    if (rounded >= HugePageSize)
        ::madvise(block, static_cast<std::size_t>(rounded), MADV_HUGEPAGE);
    data_ = block;
    size_ = size;
    allocatedSize_ = static_cast<std::int32_t>(rounded);
}

void PageAlignedBuffer::Release() noexcept
{
    if (data_ != nullptr && allocatedSize_ > 0)
        ::munmap(data_, static_cast<std::size_t>(allocatedSize_));
    data_ = nullptr;
    size_ = 0;
    allocatedSize_ = 0;
}

} // namespace Pal
