#pragma once

#include <cstdint>

namespace Pal::IO {

// A volume's total and free bytes. The constructor is the only way to make
// one, so 0 <= free <= total always holds.
class BytesTotalAndFree {
public:
    BytesTotalAndFree(std::int64_t total, std::int64_t free);

    std::int64_t GetTotal() const { return total_; }
    std::int64_t GetFree() const { return free_; }

private:
    std::int64_t total_;
    std::int64_t free_;
};

} // namespace Pal::IO
