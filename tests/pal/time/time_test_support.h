#pragma once

#include "pal/diagnostics/exception.h"

#include <functional>
#include <string>

namespace TimeTestSupport {

// The text of the Pal::RuntimeException that the action throws.
inline std::string FailureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Pal::RuntimeException& e) {
        return e.what();
    }
    return "<no exception>";
}

} // namespace TimeTestSupport
