#include "pal/io/bytes_total_and_free.h"

#include "pal/diagnostics/exception.h"

namespace Pal::IO {

BytesTotalAndFree::BytesTotalAndFree(std::int64_t total, std::int64_t free)
    : total_(total)
    , free_(free)
{
    const char* refusal = nullptr;
    if (free < 0)
        refusal = "Cannot have a negative number of free bytes.";
    else if (total < 0)
        refusal = "Cannot have a negative number of total bytes.";
    else if (free > total)
        refusal = "Number of free bytes cannot exceed the total number of bytes.";
    if (refusal != nullptr) {
        auto m = Pal::MessageStream();
        m << refusal;
        Pal::ThrowRuntimeException(m);
    }
}

} // namespace Pal::IO
