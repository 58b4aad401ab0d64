#pragma once

#include <cstdint>
#include <vector>

namespace Udt {

// A circular window of time intervals (of any one unit), with a filter that
// keeps only the values near the median, so that a few outliers (a pause
// of the sender, a burst) do not distort an average taken over it.
class UdtIntervalWindow {
public:
    // Every entry starts as initialValue.
    UdtIntervalWindow(std::int32_t size, std::int32_t initialValue);

    // Overwrites the oldest entry.
    void Push(std::int32_t interval);
    std::int32_t Size() const { return static_cast<std::int32_t>(values_.size()); }

    // Sums and counts the values strictly between median / 8 and median x 8.
    void FilterAroundMedian(std::int64_t& sum, std::int32_t& count) const;

private:
    std::vector<std::int32_t> values_;
    mutable std::vector<std::int32_t> scratch_; // median search space, so values_ keep their order
    std::size_t position_ = 0;                  // next entry to overwrite
};

} // namespace Udt
