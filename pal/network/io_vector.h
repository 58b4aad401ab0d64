#pragma once

#include <memory>

struct iovec;

namespace Pal::Network {

// Up to eight buffers for one scatter or gather call. The vector does not own
// the memory its records point to.
class IOVector {
public:
    static constexpr int Capacity = 8;

    IOVector();
    ~IOVector();
    // The moved-from vector may only be destroyed or assigned to.
    IOVector(IOVector&& other) noexcept;
    IOVector& operator=(IOVector&& other) noexcept;
    IOVector(const IOVector&) = delete;
    IOVector& operator=(const IOVector&) = delete;

    // Throws "I/O vector overflow, not enough buffer space." when full.
    void Push(void* base, int length);
    // Drops the last record; throws "Cannot pop an empty IOVector buffer.".
    void Pop();

    // The index must lie in 0 to GetCount() - 1; it is not checked.
    void* GetBase(int index) const;
    int GetLength(int index) const;
    int GetCount() const;
    // Record 0, for readv and writev.
    iovec* GetData();
    const iovec* GetData() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Pal::Network
