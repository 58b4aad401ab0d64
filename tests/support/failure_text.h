#pragma once

#include "pal/diagnostics/exception.h"

#include <exception>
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

// The message of the failure when it is of the given kind; any other
// failure reads "not a <kind>: " and its message.
template <typename Failure, typename Action>
std::string FailureOfKind(const char* kind, Action&& action)
{
    try {
        std::forward<Action>(action)();
    } catch (const Failure& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("not a ") + kind + ": " + e.what();
    }
    return "<no failure>";
}

} // namespace TestSupport
