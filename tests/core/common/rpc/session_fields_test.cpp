/*
 * Fixes how session set-up fields look as text and how they read back. Fields are written onto a
 * Written element, its printed text is compared character by character, and the same text is
 * parsed again through Received, so the readers work on text and not on the writer's own tree.
 * Literal XML covers missing, malformed and foreign values. A missing field either has a default
 * or fails with a message that is compared in full, so changed wording breaks these tests as well
 * as changed behaviour.
 */
#include "core/common/rpc/session_fields.h"

#include "rpc_test_support.h"
#include "support/failure_text.h"

#include <boost/optional/optional_io.hpp>

#include <vector>

#include <gtest/gtest.h>

namespace {

namespace Rpc = Veltrane::Core::Common::Rpc;
using Veltrane::Core::Types::Configuration::ClientType;
using Veltrane::Core::Types::IO::ChannelType;
using RpcTest::Received;
using RpcTest::Written;
using TestSupport::FailureOf;

TEST(SessionFields, AreWrittenInTheirTextForms)
{
    // The call order is the attribute order in the expected text, because tinyxml2 appends new
    // attributes: moving a call means moving its attribute too. The software version becomes a
    // child element instead.
    Written written;
    Rpc::WriteUsername("John Smith+%", written.Element());
    Rpc::WriteCleartextPassword("p&ss w\xC3\xB6rd", written.Element());
    Rpc::WriteClientType(ClientType::TransferClient, written.Element());
    Rpc::WriteIsAdministrator(true, written.Element());
    Rpc::WriteIsReadOnly(false, written.Element());
    Rpc::WriteDownloadsRequireConfirmation(true, written.Element());
    Rpc::WriteOperatingSystemType(1, written.Element());
    Rpc::WriteUdpPort(5001, written.Element());
    Rpc::WritePreferredChannelType(ChannelType::Udp, written.Element());
    Rpc::WriteConnectionCookie("c<1>", written.Element());
    Rpc::WriteSoftwareVersionElement("7.7.0", written.Element());
    // Username and password are percent-encoded byte by byte: a blank becomes %20, a plus %2B, and
    // the UTF-8 bytes C3 B6 become %C3%B6. The cookie gets XML escaping alone, so its angle
    // brackets come out as entities and not as %3C and %3E.
    EXPECT_EQ(written.Text(), "<m username=\"John%20Smith%2B%25\" cleartextPassword=\"p%26ss%20w%C3%B6rd\" "
                              "clientType=\"1\" isAdministrator=\"1\" isReadOnly=\"0\" "
                              "downloadsRequireConfirmation=\"1\" operatingSystemType=\"1\" udpPort=\"5001\" "
                              "preferredChannelType=\"1\" connectionCookie=\"c&lt;1&gt;\">\n"
                              "    <softwareVersion version=\"7.7.0\"/>\n"
                              "</m>\n");

    Received received(written);
    EXPECT_EQ(Rpc::ReadUsername(received.Element()), "John Smith+%");
    EXPECT_EQ(Rpc::ReadOptionalUsername(received.Element()), "John Smith+%");
    EXPECT_EQ(Rpc::ReadCleartextPassword(received.Element()), "p&ss w\xC3\xB6rd");
    EXPECT_EQ(Rpc::ReadClientType(received.Element()), ClientType::TransferClient);
    EXPECT_TRUE(Rpc::ReadIsAdministrator(received.Element()));
    EXPECT_FALSE(Rpc::ReadIsReadOnly(received.Element()));
    EXPECT_TRUE(Rpc::ReadDownloadsRequireConfirmation(received.Element()));
    EXPECT_EQ(Rpc::ReadOperatingSystemType(received.Element()), 1);
    EXPECT_EQ(Rpc::ReadUdpPort(received.Element()), 5001);
    EXPECT_EQ(Rpc::ReadPreferredChannelType(received.Element()), ChannelType::Udp);
    EXPECT_EQ(Rpc::ReadConnectionCookie(received.Element()), "c<1>");
    EXPECT_EQ(Rpc::ReadSoftwareVersionElement(received.Element()), "7.7.0");
}

TEST(SessionFields, AbsentOptionalFieldsWriteTheirNoValueForm)
{
    // No value takes a different form in each writer: the port becomes 0, the channel type leaves
    // no attribute, and the password stays as an empty attribute. The channel type could not use 0
    // in the same way, since 0 reads as Tcp.
    Written written;
    Rpc::WriteUdpPort(boost::none, written.Element());
    Rpc::WritePreferredChannelType(boost::none, written.Element());
    Rpc::WriteCleartextPassword("", written.Element());
    EXPECT_EQ(written.Text(), "<m udpPort=\"0\" cleartextPassword=\"\"/>\n");
    EXPECT_EQ(Rpc::ReadUdpPort(Received(written).Element()), boost::none);
}

TEST(SessionFields, MissingFieldsReadAsTheirDefaultsOrFail)
{
    // Username, isAdministrator, operatingSystemType, the software version and the cookie are
    // required and throw when missing. The others fall back to an empty text, false, none or
    // AccountImport.
    const Received empty("<m/>");
    EXPECT_EQ(FailureOf([&] { Rpc::ReadUsername(empty.Element()); }), "No username");
    // An empty username counts as a missing one; ReadOptionalUsername is the reader for messages
    // that may lack it.
    EXPECT_EQ(FailureOf([] { Rpc::ReadUsername(Received("<m username=\"\"/>").Element()); }), "No username");
    EXPECT_EQ(Rpc::ReadOptionalUsername(empty.Element()), "");
    EXPECT_EQ(Rpc::ReadCleartextPassword(empty.Element()), "");
    EXPECT_EQ(Rpc::ReadClientType(empty.Element()), ClientType::AccountImport);
    EXPECT_EQ(FailureOf([&] { Rpc::ReadIsAdministrator(empty.Element()); }),
              "Boolean attribute missing: isAdministrator");
    EXPECT_FALSE(Rpc::ReadIsReadOnly(empty.Element()));
    EXPECT_FALSE(Rpc::ReadDownloadsRequireConfirmation(empty.Element()));
    EXPECT_EQ(FailureOf([&] { Rpc::ReadOperatingSystemType(empty.Element()); }),
              "Int32 attribute missing: operatingSystemType");
    EXPECT_EQ(Rpc::ReadUdpPort(empty.Element()), boost::none);
    EXPECT_EQ(Rpc::ReadPreferredChannelType(empty.Element()), boost::none);
    EXPECT_EQ(FailureOf([&] { Rpc::ReadSoftwareVersionElement(empty.Element()); }),
              "Null pointer: SoftwareVersionTag missing from response");
    EXPECT_EQ(FailureOf([] { Rpc::ReadSoftwareVersionElement(Received("<m><softwareVersion/></m>").Element()); }),
              "String attribute missing: version");
    EXPECT_EQ(FailureOf([&] { Rpc::ReadConnectionCookie(empty.Element()); }),
              "String attribute missing: connectionCookie");
}

TEST(SessionFields, BooleansReadIntegersAndLowerCaseWords)
{
    struct Case {
        std::string text;
        boost::optional<bool> value; // none: unreadable
    };
    // 7 and -1 are true, so an integer is tested for being non-zero, not for being 1. Words must
    // match in lower case, which leaves TRUE unreadable.
    const std::vector<Case> cases = {
        {"true", true}, {"1", true},      {"7", true},       {"-1", true},  {"false", false},
        {"0", false},   {"TRUE", boost::none}, {"yes", boost::none}, {"", boost::none},
    };
    for (const auto& c : cases) {
        const Received received("<m isAdministrator=\"" + c.text + "\" isReadOnly=\"" + c.text + "\"/>");
        if (c.value) {
            EXPECT_EQ(Rpc::ReadIsAdministrator(received.Element()), *c.value) << c.text;
            EXPECT_EQ(Rpc::ReadIsReadOnly(received.Element()), *c.value) << c.text;
        } else {
            // The same unreadable text ends differently in the two readers: the required flag
            // fails as if it were missing, while the optional one falls back to false without an
            // error.
            EXPECT_EQ(FailureOf([&] { Rpc::ReadIsAdministrator(received.Element()); }),
                      "Boolean attribute missing: isAdministrator")
                << c.text;
            EXPECT_FALSE(Rpc::ReadIsReadOnly(received.Element())) << c.text;
        }
    }
}

TEST(SessionFields, APlusWrittenByAnotherPeerReadsAsABlank)
{
    // The writer uses %20 for a blank and %2B for a plus, but the reader must also take a bare
    // plus as a blank and hex digits in lower case.
    EXPECT_EQ(Rpc::ReadUsername(Received("<m username=\"john+smith%2b\"/>").Element()), "john smith+");
}

TEST(SessionFields, ABadlyEncodedPasswordIsNotQuoted)
{
    // The last % has one hex digit after it where two are needed. Comparing the whole message
    // proves that it names the attribute and holds no part of the password.
    const std::string failure =
        FailureOf([] { Rpc::ReadCleartextPassword(Received("<m cleartextPassword=\"hunter2%4\"/>").Element()); });
    EXPECT_EQ(failure, "Invalid URL encoding in cleartextPassword");
}

TEST(SessionFields, UdpPortZeroReadsAsNoPort)
{
    EXPECT_EQ(Rpc::ReadUdpPort(Received("<m udpPort=\"0\"/>").Element()), boost::none);
    // A port that is not a number is no error either; it reads as none, just like 0.
    EXPECT_EQ(Rpc::ReadUdpPort(Received("<m udpPort=\"none\"/>").Element()), boost::none);
}

TEST(SessionFields, ChannelTypesOtherThanTcpAndUdpAreRefused)
{
    EXPECT_EQ(Rpc::ReadPreferredChannelType(Received("<m preferredChannelType=\"0\"/>").Element()), ChannelType::Tcp);
    EXPECT_EQ(FailureOf([] { Rpc::ReadPreferredChannelType(Received("<m preferredChannelType=\"2\"/>").Element()); }),
              "Invalid channel type: 2");
}

TEST(SessionFields, UnnamedClientTypesAreKept)
{
    EXPECT_EQ(Rpc::ReadClientType(Received("<m clientType=\"3\"/>").Element()), ClientType::Administrative);
    // 9 passes through the enum unchanged, so code that switches on a ClientType has to expect
    // values without an enumerator.
    EXPECT_EQ(static_cast<int>(Rpc::ReadClientType(Received("<m clientType=\"9\"/>").Element())), 9);
}

} // namespace
