#include "udt/exception.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

using Udt::UdtException;

struct MessageCase {
    int major;
    int minor;
    int systemError;
    const char* message;
    std::int32_t code;
};

TEST(UdtException, ComposesTheTableText)
{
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
        EXPECT_EQ(error.what(), std::string(c.message)) << c.major << "/" << c.minor;
        EXPECT_EQ(error.GetErrorCode(), c.code) << c.major << "/" << c.minor;
    }
}

TEST(UdtException, AppendsTheSystemTextForAPositiveErrorNumber)
{
    const UdtException error(1, 3, EADDRINUSE);
    EXPECT_EQ(error.what(), std::string("Connection setup failure: unable to create/configure UDP socket: ")
                                + std::strerror(EADDRINUSE) + ".");
    EXPECT_EQ(UdtException::BuildMessage(2, 1, EPIPE), std::string("Connection was broken: ") + std::strerror(EPIPE) + ".");
}

TEST(UdtException, CopiesKeepTextAndCode)
{
    const UdtException original(6, 2, 0);
    const UdtException copy = original; // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_STREQ(copy.what(), original.what());
    EXPECT_EQ(copy.GetMajor(), 6);
    EXPECT_EQ(copy.GetMinor(), 2);
    EXPECT_EQ(copy.GetErrorCode(), 6002);
}

TEST(UdtException, IsAStandardRuntimeError)
{
    EXPECT_THROW(throw UdtException(2, 2), std::runtime_error);
}

} // namespace
