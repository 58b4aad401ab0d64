/*
 * Checks how channel preference, bandwidth limits and user accounts are written as XML below a
 * message element and read back. A test mostly fills a Written message, compares its text, then
 * reads it through Received and expects the value it began with. Hand-written messages show what
 * the readers make of missing parts: an absent configuration or limits element fails, while an
 * absent account list reads as empty.
 */
#include "core/common/rpc/account_lists.h"
#include "core/common/rpc/configuration_lists.h"

#include "rpc_test_support.h"
#include "support/failure_text.h"

#include <boost/optional/optional_io.hpp>

#include <vector>

#include <gtest/gtest.h>

namespace {

namespace Rpc = Veltrane::Core::Common::Rpc;
using Veltrane::Core::Common::User::UserAccountData;
using Veltrane::Core::Types::Configuration::AdvancedInformationRecord;
using Veltrane::Core::Types::Configuration::ConnectionConfiguration;
using Veltrane::Core::Types::IO::ChannelType;
using Veltrane::Core::Types::Network::BandwidthBitsPerSecond;
using Veltrane::Core::Types::Network::UploadDownloadLimits;
using RpcTest::Received;
using RpcTest::Written;
using TestSupport::FailureOf;

TEST(ConfigurationLists, AdvancedInformationNestsTheConnectionConfiguration)
{
    Written written;
    Rpc::WriteAdvancedInformation(AdvancedInformationRecord(ChannelType::Udp), written.Element());
    EXPECT_EQ(written.Text(), "<m>\n"
                              "    <advancedInformation>\n"
                              "        <connectionConfiguration preferredChannelType=\"1\"/>\n"
                              "    </advancedInformation>\n"
                              "</m>\n");
    EXPECT_EQ(Rpc::ReadAdvancedInformation(Received(written).Element()).GetPreferredChannelType(), ChannelType::Udp);

    // Without a preference the attribute is left out instead of written as 0, because 0 stands for
    // Tcp; a missing attribute reads back as no preference.
    Written none;
    Rpc::WriteAdvancedInformation(AdvancedInformationRecord(), none.Element());
    EXPECT_NE(none.Text().find("<connectionConfiguration/>"), std::string::npos);
    EXPECT_FALSE(Rpc::ReadAdvancedInformation(Received(none).Element()).GetPreferredChannelType());
}

TEST(ConfigurationLists, AdvancedInformationIsFoundAnywhereBelowTheMessage)
{
    // The reader finds the element below a wrapper too, not just as a direct child. The two
    // failures that follow name the level that is absent.
    const Received nested("<m><wrapper><advancedInformation><connectionConfiguration preferredChannelType=\"0\"/>"
                          "</advancedInformation></wrapper></m>");
    EXPECT_EQ(Rpc::ReadAdvancedInformation(nested.Element()).GetPreferredChannelType(), ChannelType::Tcp);
    EXPECT_EQ(FailureOf([] { Rpc::ReadAdvancedInformation(Received("<m/>").Element()); }),
              "Null pointer: advancedInformation");
    EXPECT_EQ(FailureOf([] { Rpc::ReadAdvancedInformation(Received("<m><advancedInformation/></m>").Element()); }),
              "Null pointer: connectionConfiguration");
}

TEST(ConfigurationLists, AConnectionConfigurationStandsAlone)
{
    Written written;
    Rpc::WriteConnectionConfiguration(ConnectionConfiguration(ChannelType::Tcp), written.Element());
    EXPECT_EQ(written.Text(), "<m>\n    <connectionConfiguration preferredChannelType=\"0\"/>\n</m>\n");
    EXPECT_EQ(Rpc::ReadConnectionConfiguration(Received(written).Element()), ConnectionConfiguration(ChannelType::Tcp));
    // An element without the attribute is valid and equals the default configuration; an absent
    // element fails, and so does a number that is no channel type.
    EXPECT_EQ(Rpc::ReadConnectionConfiguration(Received("<m><connectionConfiguration/></m>").Element()),
              ConnectionConfiguration());
    EXPECT_EQ(FailureOf([] { Rpc::ReadConnectionConfiguration(Received("<m/>").Element()); }),
              "Null pointer: connectionConfiguration");
    EXPECT_EQ(FailureOf([] {
                  Rpc::ReadConnectionConfiguration(
                      Received("<m><connectionConfiguration preferredChannelType=\"5\"/></m>").Element());
              }),
              "Invalid channel type: 5");
}

TEST(ConfigurationLists, LimitsUseTheLimitsElement)
{
    // The unset download limit is written as 0 and must read back as unset, so 0 in the message
    // means that no limit is given.
    const UploadDownloadLimits limits(BandwidthBitsPerSecond(50000000), boost::none);
    Written written;
    Rpc::WriteUpLoadDownloadLimits(limits, written.Element());
    EXPECT_EQ(written.Text(), "<m>\n    <upLoadDownloadLimits uploadMaximum=\"50000000\" downloadMaximum=\"0\"/>\n</m>\n");
    EXPECT_EQ(Rpc::ReadUpLoadDownloadLimits(Received(written).Element()), limits);
    EXPECT_EQ(FailureOf([] { Rpc::ReadUpLoadDownloadLimits(Received("<m/>").Element()); }),
              "UploadDownloadLimits missing from response");
}

TEST(AccountLists, AccountsTravelInTheMessageForm)
{
    // The first account has a date, an upload limit and a home directory, the second has none of
    // them, so the comparison after the round trip covers both forms.
    const std::vector<UserAccountData> accounts = {
        UserAccountData("alice", Pal::Time::DateTimeOffset(2030, 1, 2, 3, 4, 5, 0), false, true, false,
                        UploadDownloadLimits(BandwidthBitsPerSecond(2000000), boost::none), "Media", "$S$ABCDEF"),
        UserAccountData("root", boost::none, true, false, false, UploadDownloadLimits(), "", "$S$123456"),
    };
    Written written;
    Rpc::WriteUserAccountDatas(accounts, written.Element());
    EXPECT_NE(written.Text().find("<userAccountDatas>"), std::string::npos);
    // The home directory "Media" travels with a leading slash and percent-encoded, as %2FMedia,
    // and the reader must turn that back into an equal account.
    EXPECT_NE(written.Text().find("homeDirectory=\"%2FMedia\""), std::string::npos);
    EXPECT_EQ(written.Text().find("homeDirectoryRaw"), std::string::npos);
    EXPECT_EQ(Rpc::ReadUserAccountDatas(Received(written).Element()), accounts);

    Written empty;
    Rpc::WriteUserAccountDatas({}, empty.Element());
    EXPECT_EQ(empty.Text(), "<m>\n    <userAccountDatas/>\n</m>\n");
    EXPECT_TRUE(Rpc::ReadUserAccountDatas(Received(empty).Element()).empty());
    // An empty list is still written as an element, but the reader takes a message without it as
    // empty too, unlike the readers above.
    EXPECT_TRUE(Rpc::ReadUserAccountDatas(Received("<m/>").Element()).empty());
}

} // namespace
