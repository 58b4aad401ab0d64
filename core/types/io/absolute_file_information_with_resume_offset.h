#pragma once

#include "core/types/io/absolute_file_information.h"

#include <cstdint>

namespace Veltrane::Core::Types::IO {

// A file of a transfer and the bytes of it the receiver already holds.
struct AbsoluteFileInformationWithResumeOffset {
    AbsoluteFileInformation fileInformation;
    // 0 transfers the whole file.
    std::int64_t resumeOffset = 0;
};

} // namespace Veltrane::Core::Types::IO
