#include "udt/exception.h"

#include "pal/system/system_info.h"

namespace Udt {

namespace {

const char* MajorText(int major)
{
    switch (major) {
    case 0: return "Success";
    case 1: return "Connection setup failure";
    case 2: return ""; // the minor's text is the whole text
    case 3: return "System resource failure";
    case 4: return "File system failure";
    case 5: return "Operation not supported";
    case 6: return "Non-blocking call failure";
    case 7: return "The peer side has signaled an error";
    default: return "Unknown error";
    }
}

const char* MinorText(int major, int minor)
{
    switch (major) {
    case 1:
        switch (minor) {
        case 1: return ": connection time out";
        case 2: return ": connection rejected";
        case 3: return ": unable to create/configure UDP socket";
        case 4: return ": abort for security reasons";
        default: return "";
        }
    case 2:
        switch (minor) {
        case 1: return "Connection was broken";
        case 2: return "Connection does not exist";
        default: return "";
        }
    case 3:
        switch (minor) {
        case 1: return ": unable to create new threads";
        case 2: return ": unable to allocate buffers";
        default: return "";
        }
    case 4:
        switch (minor) {
        case 1: return ": cannot seek read position";
        case 2: return ": failure in read";
        case 3: return ": cannot seek write position";
        case 4: return ": failure in write";
        default: return "";
        }
    case 5:
        switch (minor) {
        case 1: return ": Cannot do this operation on a BOUND socket";
        case 2: return ": Cannot do this operation on a CONNECTED socket";
        case 3: return ": Bad parameters";
        case 4: return ": Invalid socket ID";
        case 5: return ": Cannot do this operation on an UNBOUND socket";
        case 6: return ": Socket is not in listening state";
        case 7: return ": Listen/accept is not supported in rendezous connection setup";
        case 8: return ": Cannot call connect on UNBOUND socket in rendezvous connection setup";
        case 9: return ": This operation is not supported in SOCK_STREAM mode";
        case 10: return ": This operation is not supported in SOCK_DGRAM mode";
        case 11: return ": Another socket is already listening on the same port";
        case 12: return ": Message is too large to send (it must be less than the UDT send buffer size)";
        case 13: return ": Invalid epoll ID";
        default: return "";
        }
    case 6:
        switch (minor) {
        case 1: return ": no buffer available for sending";
        case 2: return ": no data available for reading";
        default: return "";
        }
    default:
        return "";
    }
}

} // namespace

UdtException::UdtException(int major, int minor, int systemError)
    : std::runtime_error(BuildMessage(major, minor, systemError))
    , major_(major)
    , minor_(minor)
    , systemError_(systemError)
{
}

std::string UdtException::BuildMessage(int major, int minor, int systemError)
{
    std::string message = MajorText(major);
    message += MinorText(major, minor);
    if (major != 0 && systemError > 0) {
        message += ": ";
        message += Pal::System::ErrorText(systemError);
    }
    message += ".";
    return message;
}

std::int32_t UdtException::GetErrorCode() const
{
    return static_cast<std::int32_t>(static_cast<std::int64_t>(major_) * 1000 + minor_);
}

} // namespace Udt
