#pragma once

#include "pal/diagnostics/exception.h"

#include <memory>

namespace Veltrane::Core::Common {

// Callbacks handed to other parts hold weak references to their owner's
// state; this turns one into a strong reference, failing with
// "Cannot lock weak pointer" once the owner is gone.
template <typename T>
std::shared_ptr<T> LockWeak(const std::weak_ptr<T>& weak)
{
    std::shared_ptr<T> strong = weak.lock();
    if (!strong) {
        auto m = Pal::MessageStream();
        m << "Cannot lock weak pointer";
        Pal::ThrowRuntimeException(m);
    }
    return strong;
}

} // namespace Veltrane::Core::Common
