/*
 * Checks a channel number in its full 64 bits before the cast, so 4294967296 is refused instead of
 * being narrowed to 0.
 */
#include "core/types/io/channel_type.h"

#include "pal/diagnostics/exception.h"

namespace Veltrane::Core::Types::IO {

ChannelType ToChannelType(std::int64_t number)
{
    if (number != 0 && number != 1) {
        auto message = Pal::MessageStream();
        message << "Invalid channel type: " << number;
        Pal::ThrowRuntimeException(message);
    }
    return static_cast<ChannelType>(number);
}

} // namespace Veltrane::Core::Types::IO
