/*
 * Pins down how the major, minor and system numbers of an error become the text and the single
 * number that callers see. One table builds exceptions from numbers, the other from named codes,
 * and both compare what() and GetErrorCode() with literal values. The second also builds each
 * error again from its number, so that the two ways of constructing it have to agree. The
 * remaining tests cover the appended system text, copying and the base class.
 */
#include "udt/exception.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

using Udt::UdtErrorCode;
using Udt::UdtException;

// One row holds the three constructor arguments, followed by the text and the number expected from
// them.
struct MessageCase {
    int major;
    int minor;
    // Neither 0 nor -1 adds a system text, as the rows 1/1 and 1/4 show.
    int systemError;
    const char* message;
    std::int32_t code;
};

TEST(UdtException, ComposesTheTableText)
{
    // The number is major times 1000 plus minor: 5 and 13 give 5013, and -1 and 0 give -1000. A
    // minor without a text of its own leaves just the text of the major, as in 6/3. Major 2 is the
    // reverse: it has no text, so 2/0 is a bare full stop and 2/1 is the minor's sentence alone.
    // Majors -1 and 8 read as unknown but keep their number. Success ignores even a positive
    // system error, as the EINVAL row shows.
    const MessageCase cases[] = {
        {0, 0, 0, "Success.", 0},
        {0, 0, -1, "Success.", 0},
        {0, 5, EINVAL, "Success.", 5},
        {1, 0, 0, "Connection setup failure.", 1000},
        {1, 1, 0, "Connection setup failure: connection time out.", 1001},
        {1, 2, 0, "Connection setup failure: connection rejected.", 1002},
        {1, 4, -1, "Connection setup failure: abort for security reasons.", 1004},
        {2, 0, 0, ".", 2000},
        {2, 1, 0, "Connection was broken.", 2001},
        {2, 2, 0, "Connection does not exist.", 2002},
        {3, 2, 0, "System resource failure: unable to allocate buffers.", 3002},
        {4, 3, 0, "File system failure: cannot seek write position.", 4003},
        {5, 0, 0, "Operation not supported.", 5000},
        {5, 4, 0, "Operation not supported: Invalid socket ID.", 5004},
        {5, 7, 0, "Operation not supported: Listen/accept is not supported in rendezous connection setup.", 5007},
        {5, 12, 0,
         "Operation not supported: Message is too large to send (it must be less than the UDT send buffer size).",
         5012},
        {5, 13, 0, "Operation not supported: Invalid epoll ID.", 5013},
        {6, 1, 0, "Non-blocking call failure: no buffer available for sending.", 6001},
        {6, 3, 0, "Non-blocking call failure.", 6003},
        {7, 0, 0, "The peer side has signaled an error.", 7000},
        {7, 9, 0, "The peer side has signaled an error.", 7009},
        {-1, 0, 0, "Unknown error.", -1000},
        {8, 1, 0, "Unknown error.", 8001},
    };
    for (const auto& c : cases) {
        const UdtException error(c.major, c.minor, c.systemError);
        // Wrapping the expected text in std::string makes this compare characters; two plain char
        // pointers would be compared as addresses.
        EXPECT_EQ(error.what(), std::string(c.message)) << c.major << "/" << c.minor;
        EXPECT_EQ(error.GetErrorCode(), c.code) << c.major << "/" << c.minor;
    }
}

// Each named code raises the number the flat interface reports, and the
// text of its major and minor.
TEST(UdtException, NamedCodesCarryTheirNumbersAndTexts)
{
    struct NamedCase {
        UdtErrorCode code;
        // Callers may store or compare these numbers, so they are written out here instead of
        // being computed from the enum.
        std::int32_t number;
        const char* message;
    };
    // NonBlocking and Timeout share one text, so callers can tell 6000 from 6003 by the number
    // alone. ConnectionBroken and NoConnection carry their whole sentence in the minor, because
    // major 2 adds nothing.
    const NamedCase cases[] = {
        {UdtErrorCode::Success, 0, "Success."},
        {UdtErrorCode::ConnectionSetup, 1000, "Connection setup failure."},
        {UdtErrorCode::ConnectionTimeout, 1001, "Connection setup failure: connection time out."},
        {UdtErrorCode::ConnectionRejected, 1002, "Connection setup failure: connection rejected."},
        {UdtErrorCode::UdpSocketSetup, 1003, "Connection setup failure: unable to create/configure UDP socket."},
        {UdtErrorCode::SecurityAbort, 1004, "Connection setup failure: abort for security reasons."},
        {UdtErrorCode::ConnectionBroken, 2001, "Connection was broken."},
        {UdtErrorCode::NoConnection, 2002, "Connection does not exist."},
        {UdtErrorCode::SystemResource, 3000, "System resource failure."},
        {UdtErrorCode::ThreadCreation, 3001, "System resource failure: unable to create new threads."},
        {UdtErrorCode::BufferAllocation, 3002, "System resource failure: unable to allocate buffers."},
        {UdtErrorCode::FileSystem, 4000, "File system failure."},
        {UdtErrorCode::SeekRead, 4001, "File system failure: cannot seek read position."},
        {UdtErrorCode::ReadFailure, 4002, "File system failure: failure in read."},
        {UdtErrorCode::SeekWrite, 4003, "File system failure: cannot seek write position."},
        {UdtErrorCode::WriteFailure, 4004, "File system failure: failure in write."},
        {UdtErrorCode::NotSupported, 5000, "Operation not supported."},
        {UdtErrorCode::BoundSocket, 5001, "Operation not supported: Cannot do this operation on a BOUND socket."},
        {UdtErrorCode::ConnectedSocket, 5002,
         "Operation not supported: Cannot do this operation on a CONNECTED socket."},
        {UdtErrorCode::BadParameters, 5003, "Operation not supported: Bad parameters."},
        {UdtErrorCode::InvalidSocketId, 5004, "Operation not supported: Invalid socket ID."},
        {UdtErrorCode::UnboundSocket, 5005, "Operation not supported: Cannot do this operation on an UNBOUND socket."},
        {UdtErrorCode::NotListening, 5006, "Operation not supported: Socket is not in listening state."},
        {UdtErrorCode::RendezvousListen, 5007,
         "Operation not supported: Listen/accept is not supported in rendezous connection setup."},
        {UdtErrorCode::RendezvousUnbound, 5008,
         "Operation not supported: Cannot call connect on UNBOUND socket in rendezvous connection setup."},
        {UdtErrorCode::NotInStreamMode, 5009,
         "Operation not supported: This operation is not supported in SOCK_STREAM mode."},
        {UdtErrorCode::NotInDatagramMode, 5010,
         "Operation not supported: This operation is not supported in SOCK_DGRAM mode."},
        {UdtErrorCode::PortBusy, 5011, "Operation not supported: Another socket is already listening on the same port."},
        {UdtErrorCode::MessageTooLarge, 5012,
         "Operation not supported: Message is too large to send (it must be less than the UDT send buffer size)."},
        {UdtErrorCode::InvalidEpollId, 5013, "Operation not supported: Invalid epoll ID."},
        {UdtErrorCode::NonBlocking, 6000, "Non-blocking call failure."},
        {UdtErrorCode::NoSendRoom, 6001, "Non-blocking call failure: no buffer available for sending."},
        {UdtErrorCode::NoData, 6002, "Non-blocking call failure: no data available for reading."},
        {UdtErrorCode::Timeout, 6003, "Non-blocking call failure."},
        {UdtErrorCode::PeerError, 7000, "The peer side has signaled an error."},
        {UdtErrorCode::Unknown, -1000, "Unknown error."},
    };
    for (const auto& c : cases) {
        const UdtException named(c.code);
        // CodeNumber gives the number without an exception being built, and has to agree with
        // GetErrorCode() on the next line.
        EXPECT_EQ(Udt::CodeNumber(c.code), c.number);
        EXPECT_EQ(named.GetErrorCode(), c.number);
        EXPECT_EQ(named.what(), std::string(c.message)) << c.number;
        // Division and remainder undo the composition: 5013 splits into 5 and 13. Both round
        // toward zero in C++, so -1000 splits into -1 and 0, which is again the unknown error.
        const UdtException numbered(c.number / 1000, c.number % 1000);
        EXPECT_STREQ(named.what(), numbered.what()) << c.number;
    }
    // The named form takes a system error too, and hands it back unchanged beside its own code.
    EXPECT_EQ(UdtException(UdtErrorCode::UdpSocketSetup, EADDRINUSE).GetSystemError(), EADDRINUSE);
}

TEST(UdtException, AppendsTheSystemTextForAPositiveErrorNumber)
{
    const UdtException error(1, 3, EADDRINUSE);
    // The system text follows a second colon, and the full stop moves behind it. The expected
    // string calls strerror itself, because that wording differs between platforms.
    EXPECT_EQ(error.what(), std::string("Connection setup failure: unable to create/configure UDP socket: ")
                                + std::strerror(EADDRINUSE) + ".");
    // BuildMessage composes the same kind of text without an exception object. With major 2 the
    // sentence of the minor comes first and the system text after it.
    EXPECT_EQ(UdtException::BuildMessage(2, 1, EPIPE), std::string("Connection was broken: ") + std::strerror(EPIPE) + ".");
}

TEST(UdtException, CopiesKeepTextAndCode)
{
    const UdtException original(6, 2, 0);
    // Throwing or catching by value can copy the object, so the numbers have to travel with the
    // text, which the base class alone would not ensure.
    const UdtException copy = original; // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_STREQ(copy.what(), original.what());
    EXPECT_EQ(copy.GetMajor(), 6);
    EXPECT_EQ(copy.GetMinor(), 2);
    EXPECT_EQ(copy.GetErrorCode(), 6002);
}

TEST(UdtException, IsAStandardRuntimeError)
{
    // Handlers for std::runtime_error or std::exception therefore catch these errors too. The
    // system error is left out here, as it has a default.
    EXPECT_THROW(throw UdtException(2, 2), std::runtime_error);
}

} // namespace
