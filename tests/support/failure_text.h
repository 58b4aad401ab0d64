#pragma once

#include "pal/diagnostics/exception.h"

#include <string>
#include <utility>

namespace TestSupport {

// The message of the Pal::RuntimeException that the action throws, or
// "<no failure>" when it throws none.
template <typename Action>
std::string FailureOf(Action&& action)
{
    try {
        std::forward<Action>(action)();
    } catch (const Pal::RuntimeException& e) {
        return e.what();
    }
    return "<no failure>";
}

} // namespace TestSupport
