/*
 * Checks how the preferred channel type is carried by a record, including through moves, and how
 * the configuration built from it compares. An absent preference is a value of its own, distinct
 * from TCP and from UDP.
 */
#include "core/types/configuration/advanced_information_record.h"

#include <boost/optional/optional_io.hpp>

#include <utility>

#include <gtest/gtest.h>

namespace {

using Veltrane::Core::Types::Configuration::AdvancedInformationRecord;
using Veltrane::Core::Types::Configuration::ConnectionConfiguration;
using Veltrane::Core::Types::IO::ChannelType;

TEST(AdvancedInformationRecord, MovingHandsThePreferenceOver)
{
    EXPECT_FALSE(AdvancedInformationRecord().GetPreferredChannelType());
    AdvancedInformationRecord record(ChannelType::Udp);
    EXPECT_EQ(record.GetPreferredChannelType(), ChannelType::Udp);

    // Both ways of moving are covered: the constructor here, which must also leave the source
    // without a preference, and the assignment further down, whose target starts out empty.
    AdvancedInformationRecord moved(std::move(record));
    EXPECT_EQ(moved.GetPreferredChannelType(), ChannelType::Udp);
    EXPECT_EQ(moved.GetConnectionConfiguration(), ConnectionConfiguration(ChannelType::Udp));
    // NOLINTNEXTLINE(bugprone-use-after-move): a moved-from record reads as empty.
    EXPECT_FALSE(record.GetPreferredChannelType());

    AdvancedInformationRecord assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.GetPreferredChannelType(), ChannelType::Udp);
}

TEST(ConnectionConfiguration, AbsentEqualsOnlyAbsent)
{
    // A default configuration and one made from boost::none are the same absent value.
    EXPECT_EQ(ConnectionConfiguration(), ConnectionConfiguration(boost::none));
    EXPECT_NE(ConnectionConfiguration(), ConnectionConfiguration(ChannelType::Tcp));
    EXPECT_NE(ConnectionConfiguration(ChannelType::Udp), ConnectionConfiguration(ChannelType::Tcp));
}

} // namespace
