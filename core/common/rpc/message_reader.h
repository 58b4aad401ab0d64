#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace Pal::Network {
class SslStream;
}

namespace Veltrane::Core::Common::Rpc {

// The largest first request of a control connection (the authentication),
// and the largest document after it.
constexpr std::size_t FirstRequestMaximumSize = 1024 * 1024;
constexpr std::size_t MessageMaximumSize = 256 * 1024 * 1024;

// One read of the stream: the bytes that arrived, empty when the peer has
// closed the connection.
using ChunkReader = std::function<std::string()>;
// Told, before the document's buffer grows, the bytes it is to hold from
// then on; a failure it throws ends the read, and the buffer does not grow.
using HoldingReporter = std::function<void(std::size_t bytes)>;

// Reads one whole document (from "<data " up to "</data>") through
// readChunk. Every failure is a Pal::Network::SslStreamException, after
// which the connection is not usable:
// - an empty chunk: "Could not read string from remote connection.";
// - a first chunk that holds no "<data " (after white space, which is
//   skipped, and a UTF-8 byte-order mark, which is kept in the result):
//   "Erroneous RPC data read";
// - more than maximumSize bytes before the document ends.
// The result ends with "</data>" and the line feed when that came in the
// same chunk. Whatever else followed "</data>" belongs to no document and
// is dropped; a line feed that arrives as a chunk of its own is skipped by
// the next call. Finding the end costs time linear in the document.
// The buffer grows to the next power of two (up to maximumSize) of what it
// must hold, so that it holds at most twice the document and a growth's
// copy touches no more than the capacity it grows to.
std::string ReadEntireXmlMessage(const ChunkReader& readChunk, std::size_t maximumSize = MessageMaximumSize,
                                 const HoldingReporter& hold = {});
// The same over the stream's reads.
std::string ReadEntireXmlMessage(Pal::Network::SslStream& stream, std::size_t maximumSize = MessageMaximumSize);

} // namespace Veltrane::Core::Common::Rpc
