#pragma once

namespace Pal::System {

// Created first and destroyed last by each program's entry point. Nothing
// needs setting up on this platform; the object marks the program's span.
class PlatformScope {
public:
    PlatformScope();
    ~PlatformScope();

    PlatformScope(const PlatformScope&) = delete;
    PlatformScope& operator=(const PlatformScope&) = delete;
};

} // namespace Pal::System
