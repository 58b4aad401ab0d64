/*
 * Checks that a number becomes a channel type only if it is 0 for TCP or 1 for UDP; the neighbours
 * 2 and -1 are refused with the number in the message.
 */
#include "core/types/io/channel_type.h"

#include "support/failure_text.h"

#include <gtest/gtest.h>

namespace {

using Veltrane::Core::Types::IO::ChannelType;
using Veltrane::Core::Types::IO::ToChannelType;

TEST(ChannelType, NumbersFromPeersAreChecked)
{
    EXPECT_EQ(ToChannelType(0), ChannelType::Tcp);
    EXPECT_EQ(ToChannelType(1), ChannelType::Udp);
    EXPECT_EQ(TestSupport::FailureOf([] { ToChannelType(2); }), "Invalid channel type: 2");
    EXPECT_EQ(TestSupport::FailureOf([] { ToChannelType(-1); }), "Invalid channel type: -1");
    EXPECT_EQ(ToNumber(ChannelType::Udp), 1u);
}

} // namespace
