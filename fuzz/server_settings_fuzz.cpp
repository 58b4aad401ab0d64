// The server host's settings file, which administrators edit by hand: any
// text is read or refused with a failure, and settings that were read are
// written out as a text that reads back to the same settings.

#include "apps/server-host/settings.h"
#include "fuzz/fuzz_support.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Veltrane::Applications::ServerHost;
    ServerSettings settings;
    try {
        settings = ParseServerSettings(FuzzSupport::AsText(data, size), "settings.conf");
    } catch (const std::exception&) {
        return 0;
    }
    const std::string text = FormatServerSettings(settings);
    const std::string again = FormatServerSettings(ParseServerSettings(text, "written settings"));
    FuzzSupport::Expect(again == text, "written settings read back the same");
    return 0;
}
