/*
 * Maps errno to the few codes that callers branch on and keeps the raw number beside the code for
 * the error text.
 */
#include "pal/network/network_error.h"

#include "pal/system/system_info.h"

#include <cerrno>
#include <exception>

namespace Pal::Network {

void NetworkError::SetFromErrno()
{
    // Copied once, so that the switch and GetText work on the same number.
    systemError_ = errno;
    switch (systemError_) {
    case 0:
        code_ = NetworkErrorCode::None;
        break;
    case ETIMEDOUT:
        code_ = NetworkErrorCode::Timeout;
        break;
    case EINTR:
        code_ = NetworkErrorCode::Interrupted;
        break;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two values differ, since equal case labels are an error.
    case EWOULDBLOCK:
#endif
        code_ = NetworkErrorCode::WouldBlock;
        break;
    default:
        code_ = NetworkErrorCode::Error;
        break;
    }
}

void NetworkError::Set(int code)
{
    code_ = code;
    systemError_ = 0;
}

void NetworkError::Reset()
{
    code_ = NetworkErrorCode::None;
    systemError_ = 0;
}

std::string NetworkError::GetText() const
{
    try {
        return Pal::System::ErrorText(systemError_);
    } catch (const std::exception&) {
        return std::string();
    }
}

} // namespace Pal::Network
