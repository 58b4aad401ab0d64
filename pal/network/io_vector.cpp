/*
 * Keeps up to Capacity buffer records in a fixed array behind a pointer. Push and Pop work at the
 * end of the array, and GetData exposes the same array to the system calls.
 */
#include "pal/network/io_vector.h"

#include "pal/diagnostics/exception.h"

#include <sys/uio.h>

namespace Pal::Network {

struct IOVector::Impl {
    iovec records[Capacity] = {};
    int count = 0;
};

IOVector::IOVector()
    : impl_(std::make_unique<Impl>())
{
}

IOVector::~IOVector() = default;
IOVector::IOVector(IOVector&& other) noexcept = default;

IOVector& IOVector::operator=(IOVector&& other) noexcept
{
    if (this != &other)
        impl_ = std::move(other.impl_);
    return *this;
}

void IOVector::Push(void* base, int length)
{
    if (impl_->count >= Capacity)
        Pal::ThrowRuntimeException("I/O vector overflow, not enough buffer space.");
    iovec& record = impl_->records[impl_->count];
    record.iov_base = base;
    // The casts turn a negative length into a huge size_t, so callers must pass 0 or more.
    record.iov_len = static_cast<size_t>(static_cast<long>(length));
    ++impl_->count;
}

void IOVector::Pop()
{
    if (impl_->count <= 0)
        Pal::ThrowRuntimeException("Cannot pop an empty IOVector buffer.");
    // The record's contents stay in the array until the next Push overwrites them.
    --impl_->count;
}

void* IOVector::GetBase(int index) const
{
    return impl_->records[index].iov_base;
}

int IOVector::GetLength(int index) const
{
    return static_cast<int>(impl_->records[index].iov_len);
}

int IOVector::GetCount() const
{
    return impl_->count;
}

iovec* IOVector::GetData()
{
    return impl_->records;
}

const iovec* IOVector::GetData() const
{
    return impl_->records;
}

} // namespace Pal::Network
