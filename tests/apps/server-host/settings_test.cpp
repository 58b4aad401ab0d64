/*
 * Checks how server settings turn into text and back. Settings that are formatted and parsed again
 * must come back unchanged, hand-written text must take blanks, comments and defaults, and text
 * that cannot be taken must fail with a message naming its source. ParseServerSettings gets the
 * text itself plus a name that turns up in its failure messages, so no settings file is written
 * here.
 */
#include "apps/server-host/settings.h"

#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <boost/optional/optional_io.hpp>

namespace ServerHostTest {
namespace {

using namespace Veltrane::Applications::ServerHost;
using Veltrane::Core::Types::IO::ChannelType;
using Veltrane::Core::Types::Network::BandwidthBitsPerSecond;
using TestSupport::FailureOf;

TEST(ServerSettings, ReadBackWhatIsWritten)
{
    ServerSettings settings;
    settings.controlPort = 40000;
    settings.dataPort = 40001;
    settings.listenAddresses = {"127.0.0.1", "10.0.0.2"};
    settings.uploadMaximum = BandwidthBitsPerSecond(100000000);
    // False on purpose: a parser that lost this line would answer the default, which is true.
    settings.transferReport = false;
    // Octal 027 is 23 in decimal. Written as "23" and read back as octal it would become 19, so
    // writer and reader have to agree on the base.
    settings.fileCreationMask = 027;
    settings.preferredChannelType = ChannelType::Udp;
    settings.storage = "/srv/veltrane";
    settings.documentBudget = 4194304;
    settings.sessionsPerUser = 3;
    const ServerSettings read = ParseServerSettings(FormatServerSettings(settings), "settings.conf");
    EXPECT_EQ(40000, read.controlPort);
    EXPECT_EQ(40001, read.dataPort);
    EXPECT_EQ(settings.listenAddresses, read.listenAddresses);
    EXPECT_EQ(settings.uploadMaximum, read.uploadMaximum);
    // Never set above, so the limit must come back as absent and not as a limit of zero.
    EXPECT_FALSE(read.downloadMaximum);
    EXPECT_FALSE(read.transferReport);
    EXPECT_EQ(settings.fileCreationMask, read.fileCreationMask);
    EXPECT_EQ(settings.preferredChannelType, read.preferredChannelType);
    EXPECT_EQ("/srv/veltrane", read.storage);
    EXPECT_EQ(4194304u, read.documentBudget);
    EXPECT_EQ(3u, read.sessionsPerUser);
}

TEST(ServerSettings, TakeBlanksAndCommentsAndLeaveOutWhatIsNotGiven)
{
    // Blanks around the name and the value are dropped, and a name with nothing after its "="
    // counts as not given, so the mask stays unset without a failure.
    const ServerSettings read =
        ParseServerSettings("# a comment\n\n   storage   =   /data  \nfile_creation_mask =\n", "settings.conf");
    EXPECT_EQ("/data", read.storage);
    EXPECT_EQ(0, read.controlPort);
    EXPECT_TRUE(read.listenAddresses.empty());
    EXPECT_FALSE(read.fileCreationMask);
    EXPECT_FALSE(read.preferredChannelType);
    EXPECT_TRUE(read.transferReport);
    EXPECT_EQ(512u * 1024 * 1024, read.documentBudget);
    EXPECT_EQ(64u, read.sessionsPerUser);
}

TEST(ServerSettings, RefuseWhatTheyCannotTakeNamingTheLine)
{
    struct Case {
        const char* text;
        const char* failure;
    };
    const Case cases[] = {
        {"control_port = 65536", "Invalid value '65536' for control_port in f line 2: expected a port from 0 to 65535"},
        {"data_port = -1", "Invalid value '-1' for data_port in f line 2"},
        {"data_port = 12x", "Invalid value '12x' for data_port in f line 2"},
        {"listen = 10.0.0.256", "Invalid value '10.0.0.256' for listen in f line 2: expected a dotted IPv4 address"},
        {"listen = eth0", "Invalid value 'eth0' for listen"},
        {"upload_maximum = 1e9", "Invalid value '1e9' for upload_maximum"},
        {"download_maximum = 99999999999999999999", "Invalid value '99999999999999999999' for download_maximum"},
        {"transfer_report = yes", "Invalid value 'yes' for transfer_report in f line 2: expected on or off"},
        {"file_creation_mask = 0800", "Invalid value '0800' for file_creation_mask"},
        {"file_creation_mask = 01777", "Invalid value '01777' for file_creation_mask"},
        {"preferred_channel_type = quic", "Invalid value 'quic' for preferred_channel_type"},
        {"colour = blue", "Unknown setting 'colour' in f line 2"},
        {"just words", "Line 2 of f is not \"name = value\""},
        {"storage = /other", "Setting storage is given twice in f, lines 1 and 2"},
        {"document_budget = 0", "Invalid value '0' for document_budget in f line 2: expected a whole number of 1 or more"},
        {"sessions_per_user = -3", "Invalid value '-3' for sessions_per_user"},
    };
    // Position 0 means the message begins with the expected text, so a case may leave out the end
    // of a long message.
    for (const Case& test : cases)
        EXPECT_EQ(0u, FailureOf([&] { ParseServerSettings(std::string("storage = /data\n") + test.text, "f"); })
                          .find(test.failure))
            << test.text;
    // Storage is the one setting these tests show to be required. No line can be named for its
    // absence, so the message names the source only.
    EXPECT_EQ("The storage folder is not set in f", FailureOf([] { ParseServerSettings("control_port = 1\n", "f"); }));
    EXPECT_EQ(0u, FailureOf([] { ParseServerSettings("storage = data\n", "f"); }).find("Invalid value 'data' for storage"));
}

TEST(ServerSettings, KnowDottedIPv4Addresses)
{
    for (const char* good : {"127.0.0.1", "0.0.0.0", "255.255.255.255", "010.1.1.1"})
        EXPECT_TRUE(IsDottedIPv4Address(good)) << good;
    for (const char* bad : {"", "1.2.3", "1.2.3.4.", "1.2.3.4.5", "1..3.4", "1.2.3.256", " 1.2.3.4", "1.2.3.4 ",
                            "1.2. 3.4", "a.b.c.d", "1234.1.1.1", "::1"})
        EXPECT_FALSE(IsDottedIPv4Address(bad)) << bad;
}

} // namespace
} // namespace ServerHostTest
