// URL-encoded text from a peer (every path and name in an RPC message):
// decoding any text either gives bytes or fails cleanly, and what the
// encoder writes is unreserved characters and escapes that decode to the
// same bytes.

#include "fuzz/fuzz_support.h"
#include "pal/diagnostics/exception.h"
#include "pal/text/text_encoding.h"

#include <cctype>

namespace {

bool IsEncodedCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~' || c == '%';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Pal::Encoding;
    const std::string text = FuzzSupport::AsText(data, size);
    try {
        FuzzSupport::Expect(UrlDecode(text).size() <= text.size(), "URL decoding never lengthens the text");
    } catch (const Pal::RuntimeException&) {
    }
    try {
        UrlDecode(text.c_str()); // up to the first NUL, as C strings from the XML layer
    } catch (const Pal::RuntimeException&) {
    }
    const std::string encoded = UrlEncode(text);
    for (const char c : encoded)
        FuzzSupport::Expect(IsEncodedCharacter(c), "URL encoding writes unreserved characters and escapes only");
    FuzzSupport::Expect(UrlDecode(encoded) == text, "encoded URL text decodes to its bytes");
    return 0;
}
