#pragma once

#include "pal/time/date_time_base.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <string>

namespace Veltrane::Core::Types::IO {

// Which source a part file was begun for: the size and the modification
// time (whole seconds, as file systems and peers agree on them) that the
// upload request or the download listing announced. The part file carries
// it, so that a resume continues only the bytes of that same source.
struct PartFileSource {
    PartFileSource() = default;
    PartFileSource(std::int64_t size, const Pal::Time::UtcDateTime& lastWriteTime)
        : size(size), lastWriteSeconds(lastWriteTime.WholeSeconds())
    {
    }

    // The name of the extended attribute that holds the record.
    static const std::string& AttributeName();

    // "1 <size> <seconds>": a version, then the two numbers in decimal.
    std::string Encode() const;
    // None for any text that Encode does not give: another version, a
    // missing or extra field, a sign on the size, a leading zero or "-0",
    // or a number out of range.
    static boost::optional<PartFileSource> Decode(const std::string& text);

    friend bool operator==(const PartFileSource& left, const PartFileSource& right)
    {
        return left.size == right.size && left.lastWriteSeconds == right.lastWriteSeconds;
    }
    friend bool operator!=(const PartFileSource& left, const PartFileSource& right) { return !(left == right); }

    std::int64_t size = 0;
    std::int64_t lastWriteSeconds = 0;
};

} // namespace Veltrane::Core::Types::IO
