/*
 * Builds and checks the names of a numbered sequence from a start, a count and a padding width.
 * The end is computed in 64 bits, so a start and count near the 32-bit limit do not wrap.
 */
#include "core/common/filer/sequence_range.h"

#include "pal/diagnostics/exception.h"

#include <iomanip>
#include <sstream>
#include <utility>

namespace Veltrane::Core::Common::Filer {

namespace {

std::string Padded(std::int64_t number, std::int32_t width)
{
    std::ostringstream text;
    // The width is a minimum: with width 4, 9 becomes "0009" and 12345 keeps its five digits.
    text << std::setfill('0') << std::internal << std::setw(width > 0 ? width : 0) << number;
    return text.str();
}

} // namespace

SequenceRange::SequenceRange(std::int32_t start, std::int32_t count, std::int32_t width, std::string prefix,
                             std::string suffix)
    : start_(start), count_(count), width_(width), prefix_(std::move(prefix)), suffix_(std::move(suffix))
{
}

void SequenceRange::Clear()
{
    // With -1 the range is not valid, and IsEmpty is false as well, since it tests for a count of
    // 0.
    start_ = -1;
    count_ = -1;
    width_ = -1;
    prefix_.clear();
    suffix_.clear();
}

bool SequenceRange::IsValid() const
{
    if (start_ < 0 || count_ < 0)
        return false;
    // Start 8 and count 5 end at 13, so the last frame is 12 and needs a width of at least 2.
    return std::to_string(GetEnd() - 1).size() <= static_cast<std::size_t>(width_ < 0 ? 0 : width_);
}

std::string SequenceRange::MakeName(std::int32_t frame) const
{
    if (frame < start_ || frame >= GetEnd()) {
        auto message = Pal::MessageStream();
        message << "Sequence number is not within the Start/Count range.";
        Pal::ThrowRuntimeException(message);
    }
    return prefix_ + Padded(frame, width_) + suffix_;
}

std::string SequenceRange::ToString() const
{
    return prefix_ + "[" + Padded(start_, width_) + ".." + Padded(GetEnd() - 1, width_) + "]" + suffix_;
}

} // namespace Veltrane::Core::Common::Filer
