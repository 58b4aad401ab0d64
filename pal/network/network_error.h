#pragma once

#include <string>

namespace Pal::Network {

// The codes of a non-throwing read or write.
struct NetworkErrorCode {
    static constexpr int None = 0;
    static constexpr int Timeout = 1;      // ETIMEDOUT
    static constexpr int Interrupted = 2;  // EINTR
    static constexpr int WouldBlock = 3;   // EAGAIN, also an expired socket time-out
    static constexpr int Error = 4;        // anything else
};

// The error record that non-throwing reads and writes fill; callers decide
// from the code whether to retry, wait or give up.
class NetworkError {
public:
    // Takes the calling thread's errno: call it right after the failing call.
    void SetFromErrno();
    // Stores the code and clears the system error.
    void Set(int code);
    void Reset();

    int GetCode() const { return code_; }
    int GetSystemError() const { return systemError_; }
    // The system's text for the system error; empty for 0. Never throws.
    std::string GetText() const;

private:
    int code_ = NetworkErrorCode::None;
    int systemError_ = 0;
};

} // namespace Pal::Network
