/*
 * Builds, checks and exchanges the header that tells which session and transfer a data connection
 * belongs to. The body holds two GUIDs, an index and a count; the legacy form is that body alone,
 * while the full form puts a schema GUID before it and fill bytes after it. A sender picks the
 * form, and a receiver recognises it from the first GUID it reads. Both forms share the same
 * helpers and offsets, so a change of layout here affects both and must match the peer.
 */
#include "core/common/channel/tributary_header.h"

#include "pal/diagnostics/exception.h"
#include "pal/network/network_error.h"
#include "pal/network/socket.h"
#include "pal/network/udt_socket.h"

#include <algorithm>

namespace Veltrane::Core::Common::Channel {

using Types::Identifiers::SessionID;
using Types::Identifiers::TransferID;

namespace {

// Offsets inside the body.
constexpr std::size_t SessionIDOffset = 0;
// Each GUID takes 16 bytes, so the transfer ID follows at 16 and the index at 32; the index takes
// four bytes, which puts the count at 36.
constexpr std::size_t TransferIDOffset = 16;
constexpr std::size_t IndexOffset = 32;
constexpr std::size_t CountOffset = 36;
// The highest count that Validate accepts, which limits an index to 0 through 15.
constexpr std::int32_t MaximumTributaryCount = 16;

// Copies byte by byte, so the source needs no alignment, but a whole GUID must be readable there.
Pal::Guid ReadGuid(const std::uint8_t* bytes)
{
    Pal::Guid::Bytes raw;
    std::copy(bytes, bytes + raw.size(), raw.begin());
    return Pal::Guid::FromBytes(raw);
}

void WriteGuid(const Pal::Guid& guid, std::uint8_t* bytes)
{
    const auto& raw = guid.ToBytes();
    std::copy(raw.begin(), raw.end(), bytes);
}

void SwapGuidAt(std::uint8_t* bytes)
{
    WriteGuid(Pal::Guid::SwapByteOrder(ReadGuid(bytes)), bytes);
}

// Least significant byte first, whatever the byte order of the host: 04 00 00 00 reads as 4. Each
// byte is widened to unsigned before its shift, because shifting a high byte by 24 as a signed int
// could overflow.
std::int32_t ReadInt32(const std::uint8_t* bytes)
{
    const std::uint32_t value = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
                                (static_cast<std::uint32_t>(bytes[2]) << 16) |
                                (static_cast<std::uint32_t>(bytes[3]) << 24);
    return static_cast<std::int32_t>(value);
}

void WriteInt32(std::int32_t value, std::uint8_t* bytes)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// Checks both IDs before it writes either. It leaves index and count alone, so the body must have
// been filled by WriteEmptyBody first, which the constructors do by delegating.
void WriteBody(const SessionID& sessionID, const TransferID& transferID, std::uint8_t* body)
{
    Pal::ThrowIfEmptyValue(sessionID, "sessionID");
    Pal::ThrowIfEmptyValue(transferID, "transferID");
    WriteGuid(sessionID.GetValue(), body + SessionIDOffset);
    WriteGuid(transferID.GetValue(), body + TransferIDOffset);
}

// Index 0 of count 1 describes a lone tributary and passes the range checks of Validate; the IDs
// stay zero until WriteBody sets them.
void WriteEmptyBody(std::uint8_t* body)
{
    std::fill(body, body + LegacyTributaryHeader::Size, std::uint8_t{0});
    WriteInt32(0, body + IndexOffset);
    WriteInt32(1, body + CountOffset);
}

} // namespace

// ---------------------------------------------------------------- legacy form

LegacyTributaryHeader::LegacyTributaryHeader()
{
    WriteEmptyBody(bytes_.data());
}

LegacyTributaryHeader::LegacyTributaryHeader(const SessionID& sessionID, const TransferID& transferID)
    : LegacyTributaryHeader()
{
    WriteBody(sessionID, transferID, bytes_.data());
}

// Takes the bytes unchecked, so that a damaged header can still be looked at; whoever relies on
// the values calls Validate first.
LegacyTributaryHeader LegacyTributaryHeader::FromBytes(const Bytes& bytes)
{
    LegacyTributaryHeader header;
    header.bytes_ = bytes;
    return header;
}

SessionID LegacyTributaryHeader::GetSessionID() const
{
    return SessionID(ReadGuid(bytes_.data() + SessionIDOffset));
}

TransferID LegacyTributaryHeader::GetTransferID() const
{
    return TransferID(ReadGuid(bytes_.data() + TransferIDOffset));
}

std::int32_t LegacyTributaryHeader::GetTributaryIndex() const
{
    return ReadInt32(bytes_.data() + IndexOffset);
}

std::int32_t LegacyTributaryHeader::GetTributaryCount() const
{
    return ReadInt32(bytes_.data() + CountOffset);
}

void LegacyTributaryHeader::Validate() const
{
    Pal::ThrowIfEmptyValue(GetSessionID(), "SessionID");
    Pal::ThrowIfEmptyValue(GetTransferID(), "TransferID");
    // The subtraction below also catches 0, which wraps to the largest unsigned value. A count of
    // 16 becomes 15 and passes, 17 becomes 16 and throws.
    const std::int32_t count = GetTributaryCount();
    // Unsigned, so that a negative count is out of range too.
    if (static_cast<std::uint32_t>(count) - 1u >= static_cast<std::uint32_t>(MaximumTributaryCount))
        Pal::ThrowRuntimeException("Invalid TributaryCount.");
    // Compared only after the count is known to be within 1 to 16: with a count of 4, the indexes
    // 0 to 3 pass.
    const std::int32_t index = GetTributaryIndex();
    if (index < 0 || index >= count)
        Pal::ThrowRuntimeException("TributaryCount is outside the range defined by the tributary count.");
}

// ------------------------------------------------------------------ full form

const Pal::Guid& TributaryHeader::Schema()
{
    static const Pal::Guid schema = Pal::Guid::Parse("{71591D04-73A0-4184-88CF-303C1B462422}");
    return schema;
}

// The same GUID with the bytes of its first three groups reversed: 71591D04 becomes 041D5971, 73A0
// becomes A073 and 4184 becomes 8441, while the last eight bytes stay. It shows that the sender
// wrote its GUIDs in the other byte order.
const Pal::Guid& TributaryHeader::SwappedSchema()
{
    static const Pal::Guid schema = Pal::Guid::Parse("{041D5971-A073-8441-88CF-303C1B462422}");
    return schema;
}

// Sets every part of the array, so that no undefined byte reaches the wire.
TributaryHeader::TributaryHeader()
{
    WriteGuid(Schema(), bytes_.data());
    WriteEmptyBody(bytes_.data() + SchemaSize);
    std::fill(bytes_.begin() + SchemaSize + LegacyTributaryHeader::Size, bytes_.end(), FillByte);
}

TributaryHeader::TributaryHeader(const SessionID& sessionID, const TransferID& transferID)
    : TributaryHeader()
{
    WriteBody(sessionID, transferID, bytes_.data() + SchemaSize);
}

TributaryHeader TributaryHeader::FromBytes(const Bytes& bytes)
{
    TributaryHeader header;
    header.bytes_ = bytes;
    return header;
}

// Swaps the schema together with both IDs, so the schema keeps telling the byte order of the IDs
// behind it. Index and count are not GUIDs and stay as they are.
void TributaryHeader::SwapGuidByteOrder()
{
    SwapGuidAt(bytes_.data());
    SwapGuidAt(bytes_.data() + SchemaSize + SessionIDOffset);
    SwapGuidAt(bytes_.data() + SchemaSize + TransferIDOffset);
}

bool TributaryHeader::HasCanonicalSchema() const
{
    return ReadGuid(bytes_.data()) == Schema();
}

bool TributaryHeader::HasSwappedSchema() const
{
    return ReadGuid(bytes_.data()) == SwappedSchema();
}

bool TributaryHeader::HasSchema() const
{
    return HasCanonicalSchema() || HasSwappedSchema();
}

// Copies the IDs in the byte order they have here: under a swapped schema they come out swapped
// unless SwapGuidByteOrder ran first.
LegacyTributaryHeader TributaryHeader::GetBody() const
{
    LegacyTributaryHeader::Bytes body;
    std::copy_n(bytes_.begin() + SchemaSize, body.size(), body.begin());
    return LegacyTributaryHeader::FromBytes(body);
}

// Leaves the schema out of the check; ValidateWithSchema covers both.
void TributaryHeader::Validate() const
{
    GetBody().Validate();
}

void TributaryHeader::ValidateWithSchema() const
{
    if (!HasSchema())
        Pal::ThrowRuntimeException("Invalid schema.");
    Validate();
}

// ------------------------------------------------------------------- exchange

void SendTributaryHeader(const WriteFullyFunction& writeFully, const TributaryHeader& header, bool legacyForm)
{
    // The legacy form is a stretch of the full one, so a single buffer serves both: it starts
    // behind the schema and ends before the fill.
    const auto& bytes = header.ToBytes();
    if (legacyForm)
        writeFully(bytes.data() + TributaryHeader::SchemaSize, static_cast<int>(LegacyTributaryHeader::Size));
    else
        writeFully(bytes.data(), static_cast<int>(TributaryHeader::Size));
}

void SendTributaryHeader(Pal::Network::Socket& socket, const TributaryHeader& header, bool legacyForm)
{
    SendTributaryHeader([&socket](const void* buffer, int length) { socket.WriteFully(buffer, length); }, header,
                        legacyForm);
}

void SendTributaryHeader(Pal::Network::UdtSocket& socket, const TributaryHeader& header, bool legacyForm)
{
    SendTributaryHeader(
        [&socket](const void* buffer, int length) { socket.SendFully(static_cast<const char*>(buffer), length); },
        header, legacyForm);
}

// Reads one GUID first, since it is needed to tell the forms apart and both forms are longer than
// that. Each branch then reads exactly the rest of its form, because any byte read beyond it would
// be missing from the segment data that follows without framing.
LegacyTributaryHeader ReceiveTributaryHeader(const ReadFullyFunction& readFully)
{
    std::array<std::uint8_t, TributaryHeader::SchemaSize> first;
    readFully(first.data(), static_cast<int>(first.size()));
    const Pal::Guid leading = ReadGuid(first.data());

    LegacyTributaryHeader::Bytes body;
    if (leading == TributaryHeader::Schema() || leading == TributaryHeader::SwappedSchema()) {
        readFully(body.data(), static_cast<int>(body.size()));
        std::array<std::uint8_t, TributaryHeader::FillSize> fill;
        // The fill is read only to get it off the stream, and its content is not checked. Left
        // there, it would be taken for the start of the first segment.
        readFully(fill.data(), static_cast<int>(fill.size()));
        // Brings both IDs into the canonical order, so that the caller need not know which schema
        // arrived.
        if (leading == TributaryHeader::SwappedSchema()) {
            SwapGuidAt(body.data() + SessionIDOffset);
            SwapGuidAt(body.data() + TransferIDOffset);
        }
    } else {
        WriteGuid(Pal::Guid::SwapByteOrder(leading), body.data() + SessionIDOffset);
        // The GUID already read took the session ID's place, so reading goes on at the transfer
        // ID, and no fill follows in this form.
        readFully(body.data() + TransferIDOffset, static_cast<int>(body.size() - TransferIDOffset));
    }

    auto header = LegacyTributaryHeader::FromBytes(body);
    // Throws before the caller sees the header, so a returned one has both IDs set and an index
    // below its count.
    header.Validate();
    return header;
}

LegacyTributaryHeader ReceiveTributaryHeader(Pal::Network::Socket& socket)
{
    return ReceiveTributaryHeader([&socket](void* buffer, int length) { socket.ReadFully(buffer, length); });
}

// Receive may return fewer bytes than asked for, so the reader loops until the length is complete:
// 16 bytes may arrive as 10 and then 6. A result of 0 or below ends the loop with an exception,
// and the part already read is dropped.
LegacyTributaryHeader ReceiveTributaryHeader(Pal::Network::UdtSocket& socket)
{
    return ReceiveTributaryHeader([&socket](void* buffer, int length) {
        auto* bytes = static_cast<char*>(buffer);
        for (int done = 0; done < length;) {
            // A new record for each pass, so the message below judges only the call that failed.
            Pal::Network::NetworkError error;
            // Asks for no more than is still missing, which leaves later bytes in the transport
            // for the tributary.
            const std::int32_t count = socket.Receive(bytes + done, length - done, &error);
            if (count > 0) {
                done += count;
                continue;
            }
            auto m = Pal::MessageStream();
            m << "Cannot read UDP data";
            // A count of 0 is reported as a time-out even when the error record does not say so.
            if (count == 0 || error.GetCode() == Pal::Network::NetworkErrorCode::Timeout)
                m << ", the receive time-out passed";
            m << ".";
            Pal::ThrowRuntimeException(m);
        }
    });
}

} // namespace Veltrane::Core::Common::Channel
