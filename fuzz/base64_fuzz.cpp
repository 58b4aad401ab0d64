// Base64 text from a peer or a file: decoding any text either gives bytes or
// fails cleanly, and what the encoder writes decodes to the same bytes.

#include "fuzz/fuzz_support.h"
#include "pal/diagnostics/exception.h"
#include "pal/text/text_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Pal::Encoding;
    const std::string text = FuzzSupport::AsText(data, size);
    try {
        const std::vector<unsigned char> bytes = Base64Decode(text);
        FuzzSupport::Expect(bytes.size() <= text.size() / 4 * 3, "Base64 decodes at most 3 bytes per 4 characters");
    } catch (const Pal::RuntimeException&) {
    }
    FuzzSupport::Expect(Base64DecodeToString(Base64Encode(text)) == text, "encoded Base64 decodes to its bytes");
    return 0;
}
