/*
 * Turns a failure's major and minor numbers into one line of text and back into a single code.
 * Both constructors end in BuildMessage, which joins the major's text, the minor's suffix and the
 * system's text, each looked up or left empty on its own. The table is constant, so the lookups
 * need no lock.
 */
#include "udt/exception.h"

#include "pal/system/system_info.h"

namespace Udt {

namespace {

struct ErrorText {
    UdtErrorCode code;
    // A major's entry: its text. A minor's: the suffix after the major's
    // text, or, under major 2, the whole text.
    const char* text;
};

// Searched by code, so the order of the entries does not matter. The suffixes carry their own
// leading ": ", because BuildMessage joins the parts without a separator.
constexpr ErrorText errorTexts[] = {
    {UdtErrorCode::Success, "Success"},
    {UdtErrorCode::ConnectionSetup, "Connection setup failure"},
    {UdtErrorCode::ConnectionTimeout, ": connection time out"},
    {UdtErrorCode::ConnectionRejected, ": connection rejected"},
    {UdtErrorCode::UdpSocketSetup, ": unable to create/configure UDP socket"},
    {UdtErrorCode::SecurityAbort, ": abort for security reasons"},
    {UdtErrorCode::ConnectionBroken, "Connection was broken"},
    {UdtErrorCode::NoConnection, "Connection does not exist"},
    {UdtErrorCode::SystemResource, "System resource failure"},
    {UdtErrorCode::ThreadCreation, ": unable to create new threads"},
    {UdtErrorCode::BufferAllocation, ": unable to allocate buffers"},
    {UdtErrorCode::FileSystem, "File system failure"},
    {UdtErrorCode::SeekRead, ": cannot seek read position"},
    {UdtErrorCode::ReadFailure, ": failure in read"},
    {UdtErrorCode::SeekWrite, ": cannot seek write position"},
    {UdtErrorCode::WriteFailure, ": failure in write"},
    {UdtErrorCode::NotSupported, "Operation not supported"},
    {UdtErrorCode::BoundSocket, ": Cannot do this operation on a BOUND socket"},
    {UdtErrorCode::ConnectedSocket, ": Cannot do this operation on a CONNECTED socket"},
    {UdtErrorCode::BadParameters, ": Bad parameters"},
    {UdtErrorCode::InvalidSocketId, ": Invalid socket ID"},
    {UdtErrorCode::UnboundSocket, ": Cannot do this operation on an UNBOUND socket"},
    {UdtErrorCode::NotListening, ": Socket is not in listening state"},
    {UdtErrorCode::RendezvousListen, ": Listen/accept is not supported in rendezous connection setup"},
    {UdtErrorCode::RendezvousUnbound, ": Cannot call connect on UNBOUND socket in rendezvous connection setup"},
    {UdtErrorCode::NotInStreamMode, ": This operation is not supported in SOCK_STREAM mode"},
    {UdtErrorCode::NotInDatagramMode, ": This operation is not supported in SOCK_DGRAM mode"},
    {UdtErrorCode::PortBusy, ": Another socket is already listening on the same port"},
    {UdtErrorCode::MessageTooLarge,
        ": Message is too large to send (it must be less than the UDT send buffer size)"},
    {UdtErrorCode::InvalidEpollId, ": Invalid epoll ID"},
    {UdtErrorCode::NonBlocking, "Non-blocking call failure"},
    {UdtErrorCode::NoSendRoom, ": no buffer available for sending"},
    {UdtErrorCode::NoData, ": no data available for reading"},
    {UdtErrorCode::PeerError, "The peer side has signaled an error"},
    {UdtErrorCode::Unknown, "Unknown error"},
};

const char* TextOf(std::int64_t code)
{
    for (const ErrorText& entry : errorTexts) {
        if (CodeNumber(entry.code) == code)
            return entry.text;
    }
    // Empty rather than null, so the result can always be appended. A code with no entry, such as
    // 6003, adds no suffix and reads "Non-blocking call failure."
    return "";
}

const char* MajorText(int major)
{
    if (major == 2)
        return ""; // the minor's text is the whole text
    // Majors outside 0 to 7 share one text; Unknown, -1000, splits into major -1 and minor 0 and
    // arrives here.
    if (major < 0 || major > 7)
        return TextOf(CodeNumber(UdtErrorCode::Unknown));
    return TextOf(std::int64_t{major} * 1000);
}

const char* MinorText(int major, int minor)
{
    // Majors 0 and 7 have no minors; a minor outside 1..999 would name
    // another major's entry.
    if (major < 1 || major > 6 || minor < 1 || minor > 999)
        return "";
    return TextOf(std::int64_t{major} * 1000 + minor);
}

} // namespace

// Splits the code by division and remainder: 5013 becomes major 5 and minor 13.
UdtException::UdtException(UdtErrorCode code, int systemError)
    : UdtException(MajorOf(code), MinorOf(code), systemError)
{
}

// BuildMessage is static because it runs here before the members exist.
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
    // Both 0 and -1 mean there is no system error. With a positive one, (1, 3) reads "Connection
    // setup failure: unable to create/configure UDP socket: ", then the system's text and the full
    // stop.
    if (major != 0 && systemError > 0) {
        message += ": ";
        message += Pal::System::ErrorText(systemError);
    }
    message += ".";
    return message;
}

std::int32_t UdtException::GetErrorCode() const
{
    // Computed in 64 bits, since the public constructor takes any major and the product could
    // overflow 32.
    return static_cast<std::int32_t>(static_cast<std::int64_t>(major_) * 1000 + minor_);
}

} // namespace Udt
