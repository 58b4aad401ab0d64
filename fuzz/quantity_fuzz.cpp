// Quantities with a prefix ("1.5 KB", "10 Mbit") from the command line and
// from a peer's settings: any text reads as a number, never a failure, and
// its printed form stays short.

#include "fuzz/fuzz_support.h"
#include "pal/text/quantity.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text = FuzzSupport::AsText(data, size);
    for (const bool isBits : {false, true}) {
        const std::int64_t value = Pal::Units::ParseQuantity(text, isBits);
        FuzzSupport::Expect(Pal::Units::FormatQuantity(value, isBits).size() <= 32, "a quantity prints short");
    }
    return 0;
}
