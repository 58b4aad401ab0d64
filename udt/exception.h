#pragma once

#include "udt/error_code.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Udt {

// The transport's one failure type: a (major, minor) pair with a composed
// text. The flat socket interface turns it into -1 and a per-thread last
// error; nothing else lets it out of the transport.
class UdtException : public std::runtime_error {
public:
    // systemError (0 or -1 when there is none) shapes the text and is kept.
    UdtException(int major, int minor, int systemError = 0);
    explicit UdtException(UdtErrorCode code, int systemError = 0);

    // The major text, the minor's suffix, ": " and the system's text for a
    // positive systemError (never for major 0), then ".".
    static std::string BuildMessage(int major, int minor, int systemError);

    // major x 1000 + minor: 6003, or -1000 for (-1, 0).
    std::int32_t GetErrorCode() const;
    int GetMajor() const { return major_; }
    int GetMinor() const { return minor_; }
    int GetSystemError() const { return systemError_; }

private:
    int major_;
    int minor_;
    int systemError_;
};

} // namespace Udt
