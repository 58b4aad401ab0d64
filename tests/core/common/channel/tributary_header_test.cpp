/*
 * Checks the byte layout, validation and reading of the tributary header, first in memory and then
 * over loopback connections. Expected bytes are joined from hand-written lists, so writing and
 * reading are each compared with literals and not merely with each other. The full form is schema,
 * body and fill, 16 + 40 + 4040 = 4096 bytes; the legacy form is the 40-byte body alone.
 * ByteSource plays the connection for the in-memory reader tests, and ExpectBothFormsToTravel runs
 * the same exchange over TCP and UDT sockets. FailureOf compares failure texts exactly, so
 * rewording a message breaks these tests.
 */
#include "core/common/channel/tributary_header.h"

#include "pal/network/network_test_support.h"
#include "support/failure_text.h"
#include "udt_loopback.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>
#include <vector>

namespace Channel = Veltrane::Core::Common::Channel;
using Channel::LegacyTributaryHeader;
using Channel::TributaryHeader;
using Veltrane::Core::Types::Identifiers::SessionID;
using Veltrane::Core::Types::Identifiers::TransferID;

namespace {

using ByteList = std::vector<std::uint8_t>;

// Parsed from text, so their byte order is known: each first three fields
// are stored least significant byte first.
const SessionID session = SessionID::Parse("00112233-4455-6677-8899-aabbccddeeff");
// As in session, all sixteen bytes differ, so a byte that lands in the wrong place shows up in a
// comparison.
const TransferID transfer = TransferID::Parse("a0a1a2a3-b0b1-c0c1-d0d1-d2d3d4d5d6d7");

const ByteList canonicalSchema = {0x04, 0x1D, 0x59, 0x71, 0xA0, 0x73, 0x84, 0x41,
                                  0x88, 0xCF, 0x30, 0x3C, 0x1B, 0x46, 0x24, 0x22};
// Each of the first three fields is reversed on its own: 04 1D 59 71 becomes 71 59 1D 04, A0 73
// becomes 73 A0 and 84 41 becomes 41 84. The last eight bytes are the same in both orders.
const ByteList swappedSchema = {0x71, 0x59, 0x1D, 0x04, 0x73, 0xA0, 0x41, 0x84,
                                0x88, 0xCF, 0x30, 0x3C, 0x1B, 0x46, 0x24, 0x22};
// The text's first group 00112233 is stored as 33 22 11 00, then 4455 as 55 44 and 6677 as 77 66.
const ByteList sessionBytes = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                               0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
// In swapped order the bytes run just as the text shows them.
const ByteList sessionSwappedBytes = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                      0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
const ByteList transferBytes = {0xA3, 0xA2, 0xA1, 0xA0, 0xB1, 0xB0, 0xC1, 0xC0,
                                0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7};
const ByteList transferSwappedBytes = {0xA0, 0xA1, 0xA2, 0xA3, 0xB0, 0xB1, 0xC0, 0xC1,
                                       0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7};

// The order of the parts is their order on the wire, so each call spells out a layout.
ByteList Concat(std::initializer_list<ByteList> parts)
{
    ByteList all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

ByteList Int32Bytes(std::int32_t value)
{
    // Shifting the unsigned value keeps negative input well defined: 17 gives 11 00 00 00 and -1
    // gives FF FF FF FF, least significant byte first.
    const auto bits = static_cast<std::uint32_t>(value);
    return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

template <std::size_t N>
ByteList ToList(const std::array<std::uint8_t, N>& bytes)
{
    // The arrays get the type of the expected lists, so one EXPECT_EQ compares both length and
    // content.
    return ByteList(bytes.begin(), bytes.end());
}

ByteList Fill(std::uint8_t value)
{
    return ByteList(TributaryHeader::FillSize, value);
}

// Builds a body from raw bytes, past the checks of the constructors, so that tests can hold empty
// identifiers and impossible counts.
LegacyTributaryHeader Body(const ByteList& sessionID, const ByteList& transferID, std::int32_t index,
                           std::int32_t count)
{
    LegacyTributaryHeader::Bytes bytes;
    // Both identifiers must be 16 bytes long: 16 + 16 + 4 + 4 fills the 40-byte array exactly, and
    // the copy below does not check for more.
    const ByteList all = Concat({sessionID, transferID, Int32Bytes(index), Int32Bytes(count)});
    std::copy(all.begin(), all.end(), bytes.begin());
    return LegacyTributaryHeader::FromBytes(bytes);
}

// Reads from a fixed byte list as a connection would, failing at its end.
class ByteSource {
public:
    explicit ByteSource(ByteList bytes) : bytes_(std::move(bytes)) {}
    void ReadFully(void* buffer, int length)
    {
        // The length is checked before anything is copied, so a failed read leaves position_ where
        // it was and position_ never passes the end of the list.
        if (position_ + static_cast<std::size_t>(length) > bytes_.size()) {
            // The message gives the size of the whole list, not the position, so the expected
            // texts do not depend on how the reader splits its reads.
            auto message = Pal::MessageStream();
            message << "Connection ended after " << bytes_.size() << " bytes";
            Pal::ThrowRuntimeException(message);
        }
        std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(length));
        position_ += static_cast<std::size_t>(length);
    }
    // Cannot wrap below zero, since ReadFully refuses to move position_ past the end.
    std::size_t Remaining() const { return bytes_.size() - position_; }

private:
    ByteList bytes_;
    std::size_t position_ = 0;
};

LegacyTributaryHeader Receive(ByteSource& source)
{
    // The source is captured by reference, so its position moves on and the caller can ask
    // afterwards how much was left unread.
    return Channel::ReceiveTributaryHeader([&](void* buffer, int length) { source.ReadFully(buffer, length); });
}

} // namespace

TEST(TributaryHeader, SerialisesToTheFullForm)
{
    const TributaryHeader header(session, transfer);
    const ByteList expected =
        Concat({canonicalSchema, sessionBytes, transferBytes, Int32Bytes(0), Int32Bytes(1), Fill(0xEE)});
    // 16 + 16 + 16 + 4 + 4 + 4040. A wrong total would make the comparison below pointless, hence
    // the ASSERT.
    ASSERT_EQ(expected.size(), 4096u);
    EXPECT_EQ(ToList(header.ToBytes()), expected);
    EXPECT_TRUE(header.HasCanonicalSchema());
    EXPECT_FALSE(header.HasSwappedSchema());
    EXPECT_TRUE(header.HasSchema());
    EXPECT_EQ(TestSupport::FailureOf([&] { header.ValidateWithSchema(); }), "<no failure>");
}

TEST(TributaryHeader, LegacyFormIsTheBody)
{
    const TributaryHeader header(session, transfer);
    // 40 bytes, which must come out the same from the body of a full header and from a legacy
    // header built directly.
    const ByteList body = Concat({sessionBytes, transferBytes, Int32Bytes(0), Int32Bytes(1)});
    EXPECT_EQ(ToList(header.GetBody().ToBytes()), body);
    EXPECT_EQ(ToList(LegacyTributaryHeader(session, transfer).ToBytes()), body);

    // A default header skips the check for empty identifiers that the other constructor makes, and
    // stands for tributary 0 of 1.
    const LegacyTributaryHeader empty;
    EXPECT_TRUE(empty.GetSessionID().IsEmpty());
    EXPECT_TRUE(empty.GetTransferID().IsEmpty());
    EXPECT_EQ(empty.GetTributaryIndex(), 0);
    EXPECT_EQ(empty.GetTributaryCount(), 1);
}

TEST(TributaryHeader, SwapReversesTheFirstThreeFieldsOfEachGuid)
{
    TributaryHeader header(session, transfer);
    // The swap covers the schema as well as both identifiers; index, count and fill keep their
    // bytes.
    header.SwapGuidByteOrder();
    EXPECT_EQ(ToList(header.ToBytes()), Concat({swappedSchema, sessionSwappedBytes, transferSwappedBytes,
                                                Int32Bytes(0), Int32Bytes(1), Fill(0xEE)}));
    EXPECT_TRUE(header.HasSwappedSchema());
    EXPECT_TRUE(header.HasSchema());
    EXPECT_FALSE(header.HasCanonicalSchema());

    // Swapping is its own inverse, so a second call must restore every byte.
    header.SwapGuidByteOrder();
    EXPECT_EQ(ToList(header.ToBytes()), ToList(TributaryHeader(session, transfer).ToBytes()));
}

TEST(TributaryHeader, RefusesEmptyIdentifiersWhenBuilt)
{
    // With both identifiers empty the session ID is the one reported. The constructors name it
    // sessionID, while validation below says SessionID.
    EXPECT_EQ(TestSupport::FailureOf([] { TributaryHeader(SessionID(), TransferID()); }),
              "Value is not expected to be empty: sessionID");
    EXPECT_EQ(TestSupport::FailureOf([] { TributaryHeader(session, TransferID()); }),
              "Value is not expected to be empty: transferID");
    EXPECT_EQ(TestSupport::FailureOf([] { LegacyTributaryHeader(SessionID(), transfer); }),
              "Value is not expected to be empty: sessionID");
    EXPECT_EQ(TestSupport::FailureOf([] { LegacyTributaryHeader(session, TransferID()); }),
              "Value is not expected to be empty: transferID");
}

TEST(TributaryHeader, ValidatesTheBody)
{
    const std::string badCount = "Invalid TributaryCount.";
    const std::string badIndex = "TributaryCount is outside the range defined by the tributary count.";
    // Parentheses matter here: they give sixteen zero bytes, where braces would give a list of the
    // two values 16 and 0.
    const ByteList none(16, 0);
    struct Case {
        ByteList sessionID;
        ByteList transferID;
        std::int32_t index;
        std::int32_t count;
        std::string failure;
    };
    // Count must lie in 1 to 16 and index in 0 to count - 1, so 15 of 16 passes and 1 of 1 fails.
    // The checks run in the order session ID, transfer ID, count, index: 0 of 0 is reported as a
    // bad count, although the index is out of range too.
    const Case cases[] = {
        {sessionBytes, transferBytes, 0, 1, "<no failure>"},
        {sessionBytes, transferBytes, 15, 16, "<no failure>"},
        {sessionBytes, transferBytes, 0, 0, badCount},
        {sessionBytes, transferBytes, 0, 17, badCount},
        {sessionBytes, transferBytes, 0, -1, badCount},
        {sessionBytes, transferBytes, 0, INT32_MIN, badCount},
        {sessionBytes, transferBytes, 1, 1, badIndex},
        {sessionBytes, transferBytes, -1, 4, badIndex},
        // An empty session ID is reported before anything else.
        {none, none, -1, 0, "Value is not expected to be empty: SessionID"},
        {none, transferBytes, 0, 1, "Value is not expected to be empty: SessionID"},
        {sessionBytes, none, 5, 0, "Value is not expected to be empty: TransferID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + "/" + std::to_string(c.count));
        // Building happens outside FailureOf, so FromBytes has to accept invalid values; only
        // Validate may refuse them.
        const LegacyTributaryHeader body = Body(c.sessionID, c.transferID, c.index, c.count);
        EXPECT_EQ(TestSupport::FailureOf([&] { body.Validate(); }), c.failure);

        // The same body inside a full header must fail with the same text, so ValidateWithSchema
        // has to apply the body's checks after accepting the schema.
        TributaryHeader::Bytes full;
        const ByteList all = Concat({canonicalSchema, ToList(body.ToBytes()), Fill(0xEE)});
        std::copy(all.begin(), all.end(), full.begin());
        EXPECT_EQ(TestSupport::FailureOf([&] { TributaryHeader::FromBytes(full).ValidateWithSchema(); }),
                  c.failure);
    }
}

TEST(TributaryHeader, SchemaIsCheckedAndFillIsNot)
{
    const ByteList body = Concat({sessionBytes, transferBytes, Int32Bytes(0), Int32Bytes(1)});
    // Varies schema and fill around one valid body, so a failure can come from nothing else.
    auto make = [&](const ByteList& schema, std::uint8_t fill) {
        TributaryHeader::Bytes bytes;
        const ByteList all = Concat({schema, body, Fill(fill)});
        std::copy(all.begin(), all.end(), bytes.begin());
        return TributaryHeader::FromBytes(bytes);
    };
    // The session bytes serve as a schema that matches neither byte order.
    EXPECT_EQ(TestSupport::FailureOf([&] { make(sessionBytes, 0xEE).ValidateWithSchema(); }), "Invalid schema.");
    EXPECT_EQ(TestSupport::FailureOf([&] { make(canonicalSchema, 0x00).ValidateWithSchema(); }), "<no failure>");
    // The swapped schema passes although the body is not swapped: validation looks at the schema
    // bytes and does not reorder the identifiers.
    EXPECT_EQ(TestSupport::FailureOf([&] { make(swappedSchema, 0x5A).ValidateWithSchema(); }), "<no failure>");
}

TEST(TributaryHeader, ReaderTakesEveryFormToTheSameIdentifiers)
{
    const ByteList tail = Concat({Int32Bytes(0), Int32Bytes(1)});
    // Two extra bytes reveal a reader that takes too much, since Remaining would then fall below
    // 2.
    const ByteList next = {0x42, 0x43}; // the first segment bytes after the header
    struct Case {
        const char* name;
        ByteList bytes;
        ByteList expectedSession;
        ByteList expectedTransfer;
    };
    // The reader tells the forms apart by the first 16 bytes. Either schema means a full header,
    // and the swapped one has both identifiers turned back. Anything else is already the session
    // ID of a legacy header, which is swapped without a test of its order; that is why the legacy
    // canonical case expects swapped session bytes.
    const Case cases[] = {
        {"canonical full", Concat({canonicalSchema, sessionBytes, transferBytes, tail, Fill(0xEE), next}),
         sessionBytes, transferBytes},
        {"swapped full", Concat({swappedSchema, sessionSwappedBytes, transferSwappedBytes, tail, Fill(0x00), next}),
         sessionBytes, transferBytes},
        // A legacy header's session ID is swapped back; its transfer ID is
        // taken as it arrives.
        {"legacy swapped", Concat({sessionSwappedBytes, transferSwappedBytes, tail, next}), sessionBytes,
         transferSwappedBytes},
        {"legacy canonical", Concat({sessionBytes, transferBytes, tail, next}), sessionSwappedBytes, transferBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteSource source(c.bytes);
        const LegacyTributaryHeader body = Receive(source);
        EXPECT_EQ(ToList(body.GetSessionID().GetValue().ToBytes()), c.expectedSession);
        EXPECT_EQ(ToList(body.GetTransferID().GetValue().ToBytes()), c.expectedTransfer);
        EXPECT_EQ(body.GetTributaryIndex(), 0);
        EXPECT_EQ(body.GetTributaryCount(), 1);
        // Exactly the header was read.
        EXPECT_EQ(source.Remaining(), next.size());
    }
}

TEST(TributaryHeader, ReaderRefusesBadAndTruncatedHeaders)
{
    // Cut at several lengths below, to end the connection inside different parts of the header.
    const ByteList full = Concat({canonicalSchema, sessionBytes, transferBytes, Int32Bytes(0), Int32Bytes(1),
                                  Fill(0xEE)});
    struct Case {
        const char* name;
        ByteList bytes;
        std::string failure;
    };
    // The fill has to be read as well: one byte short, at 4095, still fails. At 30 bytes the
    // schema is whole but only 14 bytes of the body have come, and a legacy header of 32 bytes
    // lacks its index and count.
    const Case cases[] = {
        {"no count", Concat({canonicalSchema, sessionBytes, transferBytes, Int32Bytes(0), Int32Bytes(0),
                             Fill(0xEE)}),
         "Invalid TributaryCount."},
        {"empty session", Concat({canonicalSchema, ByteList(16, 0), transferBytes, Int32Bytes(0), Int32Bytes(1),
                                  Fill(0xEE)}),
         "Value is not expected to be empty: SessionID"},
        {"index past count", Concat({sessionBytes, transferBytes, Int32Bytes(3), Int32Bytes(2)}),
         "TributaryCount is outside the range defined by the tributary count."},
        {"fill cut short", ByteList(full.begin(), full.end() - 1), "Connection ended after 4095 bytes"},
        {"body cut short", ByteList(full.begin(), full.begin() + 30), "Connection ended after 30 bytes"},
        {"legacy cut short", Concat({sessionBytes, transferBytes}), "Connection ended after 32 bytes"},
        {"nothing", ByteList{}, "Connection ended after 0 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteSource source(c.bytes);
        EXPECT_EQ(TestSupport::FailureOf([&] { Receive(source); }), c.failure);
    }
}

// Both forms of the header, each followed by the first byte of a segment,
// over a fresh connection per form: connect gives the two ends, write sends
// the header and then the byte, read takes the header and then the byte.
template <typename Connect, typename Write, typename Read>
void ExpectBothFormsToTravel(Connect connect, Write write, Read read)
{
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "full");
        auto ends = connect();
        // Built anew for each form, because the legacy branch swaps the header in place.
        TributaryHeader header(session, transfer);
        if (legacy)
            header.SwapGuidByteOrder(); // what the client sends to servers older than 5.3
        write(ends.client, header, legacy, 'S');

        char after = 0;
        const LegacyTributaryHeader body = read(ends.server, after);
        EXPECT_EQ(body.GetSessionID(), session);
        // The legacy transfer ID stays swapped, as the reader leaves it. This also shows that the
        // body went out alone: with the swapped schema in front, the reader would have turned the
        // transfer ID back.
        EXPECT_EQ(ToList(body.GetTransferID().GetValue().ToBytes()), legacy ? transferSwappedBytes : transferBytes);
        // Had the reader taken a byte too many or too few, this would not be the segment's first
        // byte.
        EXPECT_EQ(after, 'S');
    }
}

// The socket types name their calls differently, WriteFully and ReadFully here, SendFully and
// ReceiveFully for UDT, so the shared exchange takes them as callables.
TEST(TributaryHeader, TravelsOverATcpConnectionInBothForms)
{
    ExpectBothFormsToTravel(
        [] { return NetworkTest::ConnectOverLoopback(); },
        [](Pal::Network::Socket& client, const TributaryHeader& header, bool legacy, char next) {
            Channel::SendTributaryHeader(client, header, legacy);
            client.WriteFully(&next, 1);
        },
        [](Pal::Network::Socket& server, char& next) {
            const LegacyTributaryHeader body = Channel::ReceiveTributaryHeader(server);
            server.ReadFully(&next, 1);
            return body;
        });
}

TEST(TributaryHeader, TravelsOverAUdpConnectionInBothForms)
{
    ExpectBothFormsToTravel(
        [] { return ChannelTest::ConnectUdtOverLoopback(); },
        [](Pal::Network::UdtSocket& client, const TributaryHeader& header, bool legacy, char next) {
            Channel::SendTributaryHeader(client, header, legacy);
            client.SendFully(&next, 1);
        },
        [](Pal::Network::UdtSocket& server, char& next) {
            const LegacyTributaryHeader body = Channel::ReceiveTributaryHeader(server);
            server.ReceiveFully(&next, 1);
            return body;
        });
}

TEST(TributaryHeader, UdpReaderRefusesWrongAndMissingHeaders)
{
    const ByteList full = Concat({canonicalSchema, sessionBytes, transferBytes, Int32Bytes(0), Int32Bytes(1),
                                  Fill(0xEE)});
    struct Case {
        const char* name;
        ByteList bytes;
        bool closeAfter;
        std::string failure;
    };
    // The first two cases arrive whole and fail validation. The last two stop after 100 and 30 of
    // 4096 bytes and differ in whether the client stays open, which decides between the time-out
    // text and the plain read failure.
    const Case cases[] = {
        {"no count", Concat({swappedSchema, sessionBytes, transferBytes, Int32Bytes(0), Int32Bytes(0), Fill(0)}),
         false, "Invalid TributaryCount."},
        {"legacy, index past count", Concat({sessionBytes, transferBytes, Int32Bytes(1), Int32Bytes(1)}), false,
         "TributaryCount is outside the range defined by the tributary count."},
        {"silent inside the header", ByteList(full.begin(), full.begin() + 100), false,
         "Cannot read UDP data, the receive time-out passed."},
        {"closed inside the header", ByteList(full.begin(), full.begin() + 30), true, "Cannot read UDP data."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelTest::ConnectedUdtPair pair = ChannelTest::ConnectUdtOverLoopback();
        // This time-out is what ends the silent case, where the client stays open but sends
        // nothing more.
        pair.server.SetReceiveTimeout(1);
        pair.client.SendFully(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::int32_t>(c.bytes.size()));
        if (c.closeAfter)
            pair.client.Close();
        EXPECT_EQ(TestSupport::FailureOf([&] { Channel::ReceiveTributaryHeader(pair.server); }), c.failure);
    }
}

TEST(TributaryHeader, ConnectionThatEndsInsideTheHeaderFails)
{
    Pal::Network::Socket listener = NetworkTest::ListenOnLoopback();
    Pal::Network::Socket client;
    // The system completes the handshake for a listening socket, so Connect can return before
    // Accept is called and one thread is enough.
    client.Connect("127.0.0.1", listener.GetLocalEndpoint().GetPort(), 5);
    Pal::Network::Socket server = listener.Accept(5);
    server.SetReceiveTimeout(5000);

    const TributaryHeader header(session, transfer);
    // 100 bytes are more than a whole legacy header, but the schema at the front commits the
    // reader to 4096, so the close must count as a failure.
    client.WriteFully(header.ToBytes().data(), 100);
    client.Close();
    EXPECT_THROW(Channel::ReceiveTributaryHeader(server), Pal::RuntimeException);
}
