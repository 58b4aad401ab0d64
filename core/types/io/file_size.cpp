/*
 * Lets sizes from 0 up pass and throws for negative ones, passing the path through PeerText::Cut
 * before it enters the message.
 */
#include "core/types/io/file_size.h"

#include "pal/diagnostics/exception.h"
#include "pal/text/peer_text.h"

namespace Veltrane::Core::Types::IO {

void CheckFileSize(std::int64_t size, const std::string& path)
{
    if (size >= 0)
        return;
    auto message = Pal::MessageStream();
    message << "Invalid file size " << size << " for '" << Pal::PeerText::Cut(path) << "', cannot be negative.";
    Pal::ThrowRuntimeException(message);
}

} // namespace Veltrane::Core::Types::IO
