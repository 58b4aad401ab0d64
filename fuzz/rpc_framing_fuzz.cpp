// The bytes of a control connection cut into reads as the peer likes: the
// input is a series of reads, each a length byte and that many bytes, and
// the connection ends after the last. Documents are read one after the
// other, as a session does, until the reader fails. Each document it gives
// ends with the end tag (and at most one line feed) and stays within the
// bound.

#include "core/common/rpc/message_reader.h"
#include "fuzz/fuzz_support.h"
#include "pal/network/ssl_stream_exception.h"

namespace {

// Small enough that the inputs reach it.
constexpr std::size_t MaximumSize = 2048;

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InputReader input(data, size);
    const Veltrane::Core::Common::Rpc::ChunkReader readChunk = [&input] {
        return input.Bytes(input.Byte());
    };
    try {
        for (;;) {
            const std::string document = Veltrane::Core::Common::Rpc::ReadEntireXmlMessage(readChunk, MaximumSize);
            FuzzSupport::Expect(EndsWith(document, "</data>") || EndsWith(document, "</data>\n"),
                                "a document ends with its end tag");
            FuzzSupport::Expect(document.size() <= MaximumSize + 1, "a document stays within the bound");
        }
    } catch (const Pal::Network::SslStreamException&) {
    }
    return 0;
}
