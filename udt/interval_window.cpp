/*
 * Keeps the latest intervals in a ring and sums those near their median, leaving outliers out.
 * Push overwrites the oldest entry once the ring is full.
 */
#include "udt/interval_window.h"

#include "pal/diagnostics/exception.h"

#include <algorithm>

namespace Udt {

UdtIntervalWindow::UdtIntervalWindow(std::int32_t size, std::int32_t initialValue)
{
    if (size < 1) {
        auto m = Pal::MessageStream();
        m << "Interval window needs at least 1 entry: " << size;
        Pal::ThrowRuntimeException(m);
    }
    values_.assign(static_cast<std::size_t>(size), initialValue);
    scratch_.resize(values_.size());
}

void UdtIntervalWindow::Push(std::int32_t interval)
{
    values_[position_] = interval;
    // Grows up to the ring's size and then stays there.
    written_ = std::max(written_, position_ + 1);
    if (++position_ == values_.size())
        position_ = 0;
}

void UdtIntervalWindow::FilterAroundMedian(std::int64_t& sum, std::int32_t& count, bool writtenOnly) const
{
    sum = 0;
    count = 0;
    const auto end = values_.begin() + static_cast<std::ptrdiff_t>(writtenOnly ? written_ : values_.size());
    if (end == values_.begin())
        return;
    // nth_element reorders what it works on, so it gets a copy and the ring keeps its order. Calls
    // share this scratch space and must not overlap.
    const auto scratchEnd = std::copy(values_.begin(), end, scratch_.begin());
    const auto middle = scratch_.begin() + (scratchEnd - scratch_.begin()) / 2;
    std::nth_element(scratch_.begin(), middle, scratchEnd);
    const std::int64_t median = *middle;
    // Both bounds are exclusive: a median of 100 gives 12 and 800, so 13 to 799 count.
    const std::int64_t lower = median / 8;
    const std::int64_t upper = median * 8;
    for (auto value = values_.begin(); value != end; ++value) {
        if (lower < *value && *value < upper) {
            ++count;
            sum += *value;
        }
    }
}

} // namespace Udt
