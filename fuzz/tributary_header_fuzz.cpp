// The header that opens a data connection, as the server reads it from a
// peer: the 4096-byte form with either schema, or the 40-byte form of old
// clients, whichever the first bytes say. The input is the connection's
// bytes; reading past them fails as a closed connection does. A header
// that is accepted is valid, and its IDs travel unchanged through both byte
// orders of the full form.

#include "core/common/channel/tributary_header.h"
#include "fuzz/fuzz_support.h"
#include "pal/diagnostics/exception.h"

#include <cstring>
#include <vector>

namespace {

using Veltrane::Core::Common::Channel::LegacyTributaryHeader;
using Veltrane::Core::Common::Channel::ReadFullyFunction;
using Veltrane::Core::Common::Channel::TributaryHeader;

// A connection that delivers the bytes, then fails.
ReadFullyFunction ReadFrom(FuzzSupport::InputReader& input)
{
    return [&input](void* buffer, int length) {
        const std::string bytes = input.Bytes(static_cast<std::size_t>(length));
        if (bytes.size() != static_cast<std::size_t>(length))
            Pal::ThrowRuntimeException("The connection closed.");
        std::memcpy(buffer, bytes.data(), bytes.size());
    };
}

LegacyTributaryHeader SendAndReceive(const TributaryHeader& header)
{
    std::vector<std::uint8_t> wire;
    Veltrane::Core::Common::Channel::SendTributaryHeader(
        [&wire](const void* buffer, int length) {
            const auto* bytes = static_cast<const std::uint8_t*>(buffer);
            wire.insert(wire.end(), bytes, bytes + length);
        },
        header, false);
    FuzzSupport::InputReader input(wire.data(), wire.size());
    return Veltrane::Core::Common::Channel::ReceiveTributaryHeader(ReadFrom(input));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InputReader input(data, size);
    LegacyTributaryHeader received;
    try {
        received = Veltrane::Core::Common::Channel::ReceiveTributaryHeader(ReadFrom(input));
    } catch (const Pal::RuntimeException&) {
        return 0;
    }
    FuzzSupport::Expect(received.GetTributaryCount() >= 1 && received.GetTributaryCount() <= 16
                            && received.GetTributaryIndex() >= 0
                            && received.GetTributaryIndex() < received.GetTributaryCount(),
                        "an accepted header names one of at most 16 tributaries");
    TributaryHeader header(received.GetSessionID(), received.GetTransferID());
    for (int swapped = 0; swapped < 2; ++swapped) {
        const LegacyTributaryHeader again = SendAndReceive(header);
        FuzzSupport::Expect(again.GetSessionID() == received.GetSessionID()
                                && again.GetTransferID() == received.GetTransferID(),
                            "the full header carries its IDs in either byte order");
        header.SwapGuidByteOrder();
    }
    return 0;
}
