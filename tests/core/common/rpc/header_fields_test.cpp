/*
 * Checks the message header (message id, protocol version, software version) and the GUID-based
 * identifier attributes. Valid values are written to one element, compared as text and read back,
 * while absent, empty and malformed values show where a reader gives a default, none or a failure.
 * Writers that refuse a value must leave the element untouched, which is why several tests compare
 * the text again after a failure.
 */
#include "core/common/rpc/header_fields.h"
#include "core/common/rpc/identifier_fields.h"

#include "rpc_test_support.h"
#include "support/failure_text.h"

#include <boost/optional/optional_io.hpp>

#include <gtest/gtest.h>

namespace {

namespace Rpc = Veltrane::Core::Common::Rpc;
namespace Ids = Veltrane::Core::Types::Identifiers;
using RpcTest::Received;
using RpcTest::Written;
using TestSupport::FailureOf;

const std::string GuidText = "00112233-4455-6677-8899-aabbccddeeff";
// Parsed from GuidText, so it must stay below it: namespace-scope objects in one source file are
// initialised in the order of their definitions.
const Pal::Guid TheGuid = Pal::Guid::Parse(GuidText);

// The expected text fixes the order of the three header attributes, which follows the write calls.
TEST(HeaderFields, AreWrittenInTheirOrderAndReadBack)
{
    Written written;
    Rpc::WriteMessageID(TheGuid, written.Element());
    Rpc::WriteProtocolVersion(2, written.Element());
    Rpc::WriteOptionalSoftwareVersion(Rpc::MajorMinorVersion(7, 7), written.Element());
    EXPECT_EQ(written.Text(), "<m messageID=\"" + GuidText + "\" protocolVersion=\"2\" softwareVersion=\"7.7\"/>\n");

    Received received(written);
    EXPECT_EQ(Rpc::ReadMessageID(received.Element()), TheGuid);
    EXPECT_EQ(Rpc::ReadProtocolVersion(received.Element()), 2);
    // The same attribute has two readers: one parses it into a major and minor pair, the other
    // returns the raw text "7.7".
    EXPECT_EQ(Rpc::ReadOptionalSoftwareVersion(received.Element()), Rpc::MajorMinorVersion(7, 7));
    EXPECT_EQ(Rpc::ReadSoftwareVersion(received.Element()), "7.7");
}

// Both version writers target the softwareVersion attribute, so the second call overwrites the
// first instead of adding a duplicate.
TEST(HeaderFields, TheProductVersionTextReplacesTheVersionInItsPlace)
{
    Written written;
    Rpc::WriteMessageID(TheGuid, written.Element());
    Rpc::WriteProtocolVersion(1, written.Element());
    Rpc::WriteOptionalSoftwareVersion(Rpc::GetCurrentSoftwareVersion(), written.Element());
    Rpc::WriteSoftwareVersion(Rpc::GetProductVersionString(), written.Element());
    EXPECT_EQ(written.Text(), "<m messageID=\"" + GuidText + "\" protocolVersion=\"1\" softwareVersion=\"7.7.0\"/>\n");
    // The longer text "7.7.0" still reads as the pair 7 and 7; the third part plays no role in the
    // result.
    EXPECT_EQ(Rpc::ReadOptionalSoftwareVersion(Received(written).Element()), Rpc::MajorMinorVersion(7, 7));
}

// No header field is mandatory on reading. Each has its own fallback: none for the id and the
// parsed version, 1 for the protocol, and empty text for the raw version.
TEST(HeaderFields, AbsentFieldsReadAsTheirDefaults)
{
    Written written;
    Rpc::WriteMessageID(boost::none, written.Element());
    Rpc::WriteOptionalSoftwareVersion(boost::none, written.Element());
    EXPECT_EQ(written.Text(), "<m/>\n");

    Received received(written);
    EXPECT_EQ(Rpc::ReadMessageID(received.Element()), boost::none);
    EXPECT_EQ(Rpc::ReadProtocolVersion(received.Element()), 1);
    EXPECT_EQ(Rpc::ReadOptionalSoftwareVersion(received.Element()), boost::none);
    EXPECT_EQ(Rpc::ReadSoftwareVersion(received.Element()), "");
    // An empty softwareVersion counts as absent and does not reach the failure that unparsable
    // text such as "x.y" causes.
    EXPECT_EQ(Rpc::ReadOptionalSoftwareVersion(Received("<m softwareVersion=\"\"/>").Element()), boost::none);
}

// The lower bound of 1 holds in both directions: the reader refuses 0 and -3, and the writer
// refuses 0.
TEST(HeaderFields, RefuseAProtocolVersionBelowOne)
{
    for (const std::string text : {"0", "-3"})
        EXPECT_EQ(FailureOf([&] { Rpc::ReadProtocolVersion(Received("<m protocolVersion=\"" + text + "\"/>").Element()); }),
                  "Invalid version number")
            << text;
    Written written;
    EXPECT_EQ(FailureOf([&] { Rpc::WriteProtocolVersion(0, written.Element()); }), "Invalid version number");
    // The check comes before the attribute is set, so a refused write leaves no partial header
    // behind.
    EXPECT_EQ(written.Text(), "<m/>\n");
    // An unreadable number counts as absent.
    EXPECT_EQ(Rpc::ReadProtocolVersion(Received("<m protocolVersion=\"two\"/>").Element()), 1);
}

// A default-constructed Guid is the empty one and is refused, whereas passing none simply leaves
// the attribute out.
TEST(HeaderFields, RefuseAnEmptyOrMalformedMessageID)
{
    Written written;
    EXPECT_EQ(FailureOf([&] { Rpc::WriteMessageID(Pal::Guid(), written.Element()); }), "messageID cannot be empty");
    EXPECT_EQ(written.Text(), "<m/>\n");
    EXPECT_EQ(FailureOf([] { Rpc::ReadMessageID(Received("<m messageID=\"123\"/>").Element()); }),
              "Not a valid GUID string.");
}

// Only the exception type is checked here, not its text. EXPECT_THROW also accepts types derived
// from std::invalid_argument.
TEST(HeaderFields, AnUnreadablePeerVersionFailsWithTheStandardException)
{
    EXPECT_THROW(Rpc::ReadOptionalSoftwareVersion(Received("<m softwareVersion=\"x.y\"/>").Element()),
                 std::invalid_argument);
}

TEST(IdentifierFields, AreWrittenAsGuidTextAndReadBack)
{
    // Every identifier gets a different GUID, so a value written to or read from the wrong
    // attribute cannot pass unnoticed.
    const Ids::TransferID transfer(TheGuid);
    const Ids::SessionID session(Pal::Guid::Parse("10000000-0000-0000-0000-000000000001"));
    const Ids::ServerApplicationID server(Pal::Guid::Parse("20000000-0000-0000-0000-000000000002"));
    const Ids::ConnectionID connection(Pal::Guid::Parse("30000000-0000-0000-0000-000000000003"));
    const Ids::ClientApplicationID client(Pal::Guid::Parse("40000000-0000-0000-0000-000000000004"));
    Written written;
    Rpc::WriteTransferID(transfer, written.Element());
    Rpc::WriteSessionID(session, written.Element());
    // The server application id travels under the attribute name veltraneID.
    Rpc::WriteVeltraneID(server, written.Element());
    Rpc::WriteConnectionID(connection, written.Element());
    Rpc::WriteClientApplicationID(client, written.Element());
    EXPECT_EQ(written.Text(), "<m transferID=\"" + GuidText
                                  + "\" sessionID=\"10000000-0000-0000-0000-000000000001\" "
                                    "veltraneID=\"20000000-0000-0000-0000-000000000002\" "
                                    "connectionID=\"30000000-0000-0000-0000-000000000003\" "
                                    "clientApplicationID=\"40000000-0000-0000-0000-000000000004\"/>\n");

    Received received(written);
    EXPECT_EQ(Rpc::ReadTransferID(received.Element()), transfer);
    EXPECT_EQ(Rpc::ReadSessionID(received.Element()), session);
    EXPECT_EQ(Rpc::ReadVeltraneID(received.Element()), server);
    EXPECT_EQ(Rpc::ReadConnectionID(received.Element()), connection);
    EXPECT_EQ(Rpc::ReadClientApplicationID(received.Element()), client);
}

// Transfer, session and server ids are required; connection and client application ids may be
// absent.
TEST(IdentifierFields, RequiredOnesFailWhenMissingAndOptionalOnesReadAsNone)
{
    const Received empty("<m/>");
    // The three required readers share this message, which does not say which id was absent.
    const std::string missing = "Null pointer: Attribute present in XML.";
    EXPECT_EQ(FailureOf([&] { Rpc::ReadTransferID(empty.Element()); }), missing);
    EXPECT_EQ(FailureOf([&] { Rpc::ReadSessionID(empty.Element()); }), missing);
    EXPECT_EQ(FailureOf([&] { Rpc::ReadVeltraneID(empty.Element()); }), missing);
    EXPECT_EQ(Rpc::ReadConnectionID(empty.Element()), boost::none);
    EXPECT_EQ(Rpc::ReadClientApplicationID(empty.Element()), boost::none);

    // The two optional ids mirror this on writing: none produces no attribute.
    Written written;
    Rpc::WriteConnectionID(boost::none, written.Element());
    Rpc::WriteClientApplicationID(boost::none, written.Element());
    EXPECT_EQ(written.Text(), "<m/>\n");
}

// An empty GUID is refused even for the optional ids, where absence has to be expressed with none.
// The failure names the attribute concerned.
TEST(IdentifierFields, WritersRefuseTheEmptyGuid)
{
    Written written;
    EXPECT_EQ(FailureOf([&] { Rpc::WriteTransferID(Ids::TransferID(), written.Element()); }),
              "transferID cannot be empty");
    EXPECT_EQ(FailureOf([&] { Rpc::WriteSessionID(Ids::SessionID(), written.Element()); }),
              "sessionID cannot be empty");
    EXPECT_EQ(FailureOf([&] { Rpc::WriteVeltraneID(Ids::ServerApplicationID(), written.Element()); }),
              "veltraneID cannot be empty");
    EXPECT_EQ(FailureOf([&] { Rpc::WriteConnectionID(Ids::ConnectionID(), written.Element()); }),
              "connectionID cannot be empty");
    EXPECT_EQ(FailureOf([&] { Rpc::WriteClientApplicationID(Ids::ClientApplicationID(), written.Element()); }),
              "clientApplicationID cannot be empty");
    // All five refusals used the same element, so this one comparison shows that none of them
    // wrote anything.
    EXPECT_EQ(written.Text(), "<m/>\n");
}

// The exact comparison proves that the received text does not appear in the message. Keep it that
// way if the wording changes, since failure texts may end up in places where an identifier should
// not be shown.
TEST(IdentifierFields, AMalformedConnectionIDIsNotQuotedInTheFailure)
{
    const std::string failure =
        FailureOf([] { Rpc::ReadConnectionID(Received("<m connectionID=\"secret-value\"/>").Element()); });
    EXPECT_EQ(failure, "Not a valid GUID string.");
}

} // namespace
