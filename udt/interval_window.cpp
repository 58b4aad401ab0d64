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
    if (++position_ == values_.size())
        position_ = 0;
}

void UdtIntervalWindow::FilterAroundMedian(std::int64_t& sum, std::int32_t& count) const
{
    std::copy(values_.begin(), values_.end(), scratch_.begin());
    const auto middle = scratch_.begin() + static_cast<std::ptrdiff_t>(scratch_.size() / 2);
    std::nth_element(scratch_.begin(), middle, scratch_.end());
    const std::int64_t median = *middle;
    const std::int64_t lower = median / 8;
    const std::int64_t upper = median * 8;
    sum = 0;
    count = 0;
    for (std::int32_t value : values_) {
        if (lower < value && value < upper) {
            ++count;
            sum += value;
        }
    }
}

} // namespace Udt
