// GUID texts from a peer (session, transfer and connection IDs): the check
// and the parse agree on every text, and a parsed GUID prints as a text that
// parses to it again.

#include "fuzz/fuzz_support.h"
#include "pal/diagnostics/exception.h"
#include "pal/system/guid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text = FuzzSupport::AsText(data, size);
    Pal::Guid parsed;
    const bool valid = Pal::Guid::IsValid(text);
    FuzzSupport::Expect(Pal::Guid::TryParse(text, &parsed) == valid, "TryParse agrees with IsValid");
    try {
        FuzzSupport::Expect(Pal::Guid::Parse(text) == parsed && valid, "Parse reads what TryParse reads");
    } catch (const Pal::RuntimeException&) {
        FuzzSupport::Expect(!valid, "Parse fails only for texts that are not valid");
    }
    if (valid) {
        FuzzSupport::Expect(Pal::Guid::Parse(parsed.ToString()) == parsed, "a printed GUID parses back");
        FuzzSupport::Expect(Pal::Guid::SwapByteOrder(Pal::Guid::SwapByteOrder(parsed)) == parsed,
                            "swapping the byte order twice changes nothing");
    }
    return 0;
}
