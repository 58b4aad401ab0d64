// Hexadecimal text from a peer or a file (digests, fingerprints): a text that
// decodes is exactly the encoding of its bytes, in either case, and what the
// encoder writes decodes to the same bytes.

#include "fuzz/fuzz_support.h"
#include "pal/text/string_utils.h"
#include "pal/text/text_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Pal::Encoding;
    const std::string text = FuzzSupport::AsText(data, size);
    std::vector<unsigned char> bytes;
    if (HexDecode(text, bytes))
        FuzzSupport::Expect(HexEncode(bytes) == Pal::StringUtils::ToUpper(text), "decoded hex encodes to its text");
    else
        FuzzSupport::Expect(bytes.size() <= text.size() / 2, "a refused hex text decodes no more than its pairs");

    const std::vector<unsigned char> raw(data, data + size);
    std::vector<unsigned char> again;
    FuzzSupport::Expect(HexDecode(HexEncode(raw), again) && again == raw, "encoded hex decodes to its bytes");
    return 0;
}
