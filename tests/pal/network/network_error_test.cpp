/*
 * Checks how a system error number becomes one of the network error codes, and how code, number
 * and text change together when the error is set or reset.
 */
#include "pal/network/network_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using Pal::Network::NetworkError;
using Pal::Network::NetworkErrorCode;

TEST(NetworkError, CodeFollowsErrno)
{
    struct Case {
        int number;
        int code;
    };
    // Numbers without a code of their own, such as ECONNRESET and EPIPE, fall to the general
    // Error, while GetSystemError keeps the exact number.
    const Case cases[] = {
        {0, NetworkErrorCode::None},          {ETIMEDOUT, NetworkErrorCode::Timeout},
        {EINTR, NetworkErrorCode::Interrupted}, {EAGAIN, NetworkErrorCode::WouldBlock},
        {EWOULDBLOCK, NetworkErrorCode::WouldBlock}, {ECONNRESET, NetworkErrorCode::Error},
        {EPIPE, NetworkErrorCode::Error},
    };
    for (const Case& c : cases) {
        NetworkError error;
        // Set after the object is built and right before the call, so that nothing in between can
        // change errno.
        errno = c.number;
        error.SetFromErrno();
        EXPECT_EQ(error.GetCode(), c.code) << c.number;
        EXPECT_EQ(error.GetSystemError(), c.number);
    }
}

TEST(NetworkError, TextIsThatOfTheSystemError)
{
    NetworkError error;
    EXPECT_EQ(error.GetCode(), 0);
    EXPECT_EQ(error.GetText(), "");

    errno = ECONNRESET;
    error.SetFromErrno();
    EXPECT_EQ(error.GetText(), "Connection reset by peer");

    // Setting a code directly drops the earlier ECONNRESET: the system number returns to 0 and the
    // text, which comes from that number, is empty.
    error.Set(NetworkErrorCode::WouldBlock);
    EXPECT_EQ(error.GetCode(), 3);
    EXPECT_EQ(error.GetSystemError(), 0);
    EXPECT_EQ(error.GetText(), "");

    error.Reset();
    EXPECT_EQ(error.GetCode(), 0);
}

} // namespace
