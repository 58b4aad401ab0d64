#include "apps/transfer-client/frame_sequence.h"

#include "apps/transfer-client/dornavell_copy_exception.h"
#include "apps/transfer-client/path_text.h"
#include "core/common/filer/sequence_range.h"
#include "pal/diagnostics/exception.h"

#include <cstdint>
#include <limits>

namespace Veltrane::Applications::DornavellCopy {

namespace {

// The largest last frame: the frame count must fit a 32-bit count too.
constexpr std::int64_t MaximumFrameNumber = std::numeric_limits<std::int32_t>::max() - 1;

bool IsDigit(char character)
{
    return character >= '0' && character <= '9';
}

// Where the digits end that begin at or before `end` and run up to it:
// the position of the first digit of the run ending just before `end`.
std::size_t StartOfDigitsBefore(const std::string& text, std::size_t end)
{
    std::size_t start = end;
    while (start > 0 && IsDigit(text[start - 1]))
        --start;
    return start;
}

// Decimal digits as a number, saturating above int64 instead of wrapping.
std::int64_t ReadFrameNumber(const std::string& digits)
{
    std::int64_t value = 0;
    for (char digit : digits) {
        if (value > (std::numeric_limits<std::int64_t>::max() - (digit - '0')) / 10)
            return std::numeric_limits<std::int64_t>::max();
        value = value * 10 + (digit - '0');
    }
    return value;
}

// The highest number of `width` digits, saturating like ReadFrameNumber.
std::int64_t LargestNumberOfWidth(std::size_t width)
{
    std::int64_t largest = 0;
    for (std::size_t i = 0; i < width; ++i) {
        if (largest > (std::numeric_limits<std::int64_t>::max() - 9) / 10)
            return std::numeric_limits<std::int64_t>::max();
        largest = largest * 10 + 9;
    }
    return largest;
}

} // namespace

// The form is that of the regular expression (.*)[#]+.*?[.]*.*?[,]\d+[,]\d+
// matched as a whole, whose '.' takes anything but a line end: a '#', then
// ",digits,digits" at the very end. It is checked by hand because a
// backtracking matcher needs time and stack in proportion to the text.
bool ExpandFrameSequence(const std::string& text, std::vector<std::string>* names)
{
    if (text.find_first_of("\r\n") != std::string::npos)
        return false;
    const std::size_t lastStart = StartOfDigitsBefore(text, text.size());
    if (lastStart == text.size() || lastStart == 0 || text[lastStart - 1] != ',')
        return false;
    const std::size_t secondComma = lastStart - 1;
    const std::size_t firstStart = StartOfDigitsBefore(text, secondComma);
    if (firstStart == secondComma || firstStart == 0 || text[firstStart - 1] != ',')
        return false;
    const std::size_t firstComma = firstStart - 1;
    const std::size_t firstHash = text.find('#');
    if (firstHash == std::string::npos || firstHash > firstComma)
        return false;
    const std::size_t lastHash = text.rfind('#', firstComma);
    if (text.find_first_of("/\\", firstHash) != std::string::npos)
        return false;

    const std::int64_t first = ReadFrameNumber(text.substr(firstStart, secondComma - firstStart));
    const std::int64_t last = ReadFrameNumber(text.substr(lastStart));
    const std::size_t width = lastHash - firstHash + 1;
    if (last == first)
        throw DornavellCopyException("Frame sequence argument must specify a range for more than one frame.");
    if (last < first)
        throw DornavellCopyException("Frame sequence argument has a reverse range.");
    if (last > LargestNumberOfWidth(width))
        throw DornavellCopyException(
            "Frame sequence argument has inadequate number width for the specified range.");
    if (last > MaximumFrameNumber)
        throw DornavellCopyException("Frame sequence argument has a frame number above 2147483646.");

    const std::size_t separator = text.find_last_of("/\\", firstHash);
    const std::size_t prefixStart = separator == std::string::npos ? 0 : separator + 1;
    const Core::Common::Filer::SequenceRange range(
        static_cast<std::int32_t>(first), static_cast<std::int32_t>(last - first + 1),
        static_cast<std::int32_t>(std::min<std::size_t>(width, std::numeric_limits<std::int32_t>::max())),
        text.substr(prefixStart, firstHash - prefixStart), text.substr(lastHash + 1, firstComma - lastHash - 1));
    const std::string directory = SplitPath(text.substr(0, lastHash + 1));
    for (auto frame = static_cast<std::int32_t>(first); frame <= static_cast<std::int32_t>(last); ++frame)
        names->push_back(JoinPaths(directory, range.MakeName(frame)));
    return true;
}

} // namespace Veltrane::Applications::DornavellCopy
