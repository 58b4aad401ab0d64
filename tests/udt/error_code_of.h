#pragma once

#include "udt/exception.h"

#include <functional>

namespace UdtTest {

// The code of the UdtException the action throws, or 0 when it throws none.
inline int ErrorCodeOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Udt::UdtException& e) {
        return e.GetErrorCode();
    }
    return 0;
}

} // namespace UdtTest
