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

    // How many entries a Push has written, at most Size(); the others still
    // hold the initial value, which measured nothing.
    std::int32_t Written() const { return static_cast<std::int32_t>(written_); }

    // Sums and counts the values strictly between median / 8 and median x 8;
    // with writtenOnly, of the written entries alone (median included).
    void FilterAroundMedian(std::int64_t& sum, std::int32_t& count, bool writtenOnly = false) const;

private:
    std::vector<std::int32_t> values_;
    mutable std::vector<std::int32_t> scratch_; // median search space, so values_ keep their order
    std::size_t position_ = 0;                  // next entry to overwrite
    std::size_t written_ = 0;                   // entries written, up to the size; they are the first ones
};

} // namespace Udt
