#pragma once

#include "core/types/io/part_file_in_use.h"
#include "core/types/io/storable_name.h"
#include "pal/diagnostics/exception.h"

// The server's refusals that name what they refuse (a file that another
// transfer is receiving, a name it cannot send, an entry it may not read)
// come as their text alone: each is raised again as what it is, so that
// the user sees which.
namespace Veltrane::Core::Client {

template <typename Call>
auto CallRaisingNamedRefusals(Call&& call)
{
    try {
        return call();
    } catch (const Pal::RuntimeException& failure) {
        const char* text = failure.what();
        if (Types::IO::IsPartFileInUseText(text))
            throw Types::IO::PartFileInUseException(text);
        if (Types::IO::IsUnsendableNameText(text))
            throw Types::IO::UnsendableNameException(text);
        if (Types::IO::IsUnreadableEntryText(text))
            throw Types::IO::UnreadableEntryException(text);
        throw;
    }
}

} // namespace Veltrane::Core::Client
