#pragma once

#include <chrono>

namespace TestSupport {

// A listener on the control port of 127.0.0.1 that takes one connection and
// never answers, so that a program waits in its login while a test looks at
// it. For a network namespace of the test's own.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    bool IsListening() const { return listening_; }
    // Takes the first connection that comes within the time.
    bool Accept(std::chrono::milliseconds patience);

private:
    int listener_ = -1;
    int accepted_ = -1;
    bool listening_ = false;
};

} // namespace TestSupport
