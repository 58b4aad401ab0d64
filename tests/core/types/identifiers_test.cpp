/*
 * Checks the typed identifiers that wrap a GUID: what converts to what, how they are parsed,
 * printed, ordered and hashed, and how an empty one is refused. The rules on conversion are
 * checked at compile time, the others by comparing an identifier with the GUID inside it.
 */
#include "core/types/identifiers.h"

#include "support/failure_text.h"

#include <map>
#include <sstream>
#include <type_traits>
#include <unordered_set>

#include <gtest/gtest.h>

namespace {

using Veltrane::Core::Types::Identifiers::ConnectionID;
using Veltrane::Core::Types::Identifiers::SessionID;
using Veltrane::Core::Types::Identifiers::TransferID;
using Veltrane::Core::Types::Identifiers::TransferSessionIDs;

// The tags keep kinds apart: a session ID is no transfer ID, and neither is a
// bare GUID.
static_assert(!std::is_convertible_v<SessionID, TransferID>);
// These rule out implicit conversion only. Writing SessionID(guid) out still works, and GetValue
// gives the GUID back.
static_assert(!std::is_convertible_v<Pal::Guid, SessionID>);
static_assert(!std::is_convertible_v<SessionID, Pal::Guid>);

TEST(Identifiers, DefaultIsTheEmptyGuid)
{
    EXPECT_TRUE(SessionID().IsEmpty());
    EXPECT_EQ(SessionID().GetValue(), Pal::Guid::Empty);
    EXPECT_FALSE(SessionID::NewID().IsEmpty());
    EXPECT_NE(SessionID::NewID(), SessionID::NewID());
}

TEST(Identifiers, TextIsThatOfTheGuid)
{
    const std::string text = "00112233-4455-6677-8899-aabbccddeeff";
    // Braces and capitals are accepted on input, but the text given back has neither, so the two
    // spellings name one identifier.
    const auto id = TransferID::Parse("{00112233-4455-6677-8899-AABBCCDDEEFF}");
    EXPECT_EQ(id.ToString(), text);
    EXPECT_EQ(id.GetValue(), Pal::Guid::Parse(text));
    std::ostringstream stream;
    stream << id;
    EXPECT_EQ(stream.str(), text);
    EXPECT_EQ(TestSupport::FailureOf([] { TransferID::Parse("not a guid"); }), "Not a valid GUID string.");
}

// Streaming a connection ID yields a fixed placeholder, so one that ends up in a message does not
// disclose its value. Code that needs the real text has to ask for it with ToString.
TEST(Identifiers, AConnectionIDIsNotStreamedIntoMessages)
{
    const auto id = ConnectionID::NewID();
    std::ostringstream stream;
    stream << id;
    EXPECT_EQ(stream.str(), "(connection ID not shown)");
    EXPECT_EQ(id.ToString(), id.GetValue().ToString());
}

TEST(Identifiers, OrderAndHashFollowTheGuid)
{
    const auto a = Pal::Guid::NewGuid();
    const auto b = Pal::Guid::NewGuid();
    EXPECT_EQ(SessionID(a) < SessionID(b), a < b);
    EXPECT_EQ(SessionID(b) < SessionID(a), b < a);

    std::map<SessionID, int> byID{{SessionID(a), 1}, {SessionID(b), 2}};
    EXPECT_EQ(byID.at(SessionID(a)), 1);
    // Three insertions leave two elements: equal identifiers must have equal hashes, or the
    // repeated one could be kept twice.
    std::unordered_set<SessionID> set{SessionID(a), SessionID(a), SessionID(b)};
    EXPECT_EQ(set.size(), 2u);
}

TEST(Identifiers, ThrowIfEmptyValueNamesTheValue)
{
    EXPECT_EQ(TestSupport::FailureOf([] { Pal::ThrowIfEmptyValue(TransferID(), "transferID"); }),
              "Value is not expected to be empty: transferID");
    EXPECT_EQ(TestSupport::FailureOf([] { Pal::ThrowIfEmptyValue(SessionID(), "SessionID"); }),
              "Value is not expected to be empty: SessionID");
    // An identifier that is not empty passes without an exception, which FailureOf reports as this
    // text.
    EXPECT_EQ(TestSupport::FailureOf([] { Pal::ThrowIfEmptyValue(ConnectionID::NewID(), "connectionID"); }),
              "<no failure>");
}

TEST(Identifiers, TransferSessionIDsKeepBothInTheirPlaces)
{
    const auto transfer = TransferID::NewID();
    const auto session = SessionID::NewID();
    const TransferSessionIDs ids(transfer, session);
    EXPECT_EQ(ids.GetTransferID(), transfer);
    EXPECT_EQ(ids.GetSessionID(), session);
    EXPECT_EQ(ids, TransferSessionIDs(transfer, session));
    EXPECT_NE(ids, TransferSessionIDs(transfer, SessionID::NewID()));
}

} // namespace
