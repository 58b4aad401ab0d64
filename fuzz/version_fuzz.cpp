// Software versions from a peer (every message carries one) and from the
// account file: any text gives a version or one of the documented
// failures, and a printed version parses to itself.

#include "core/common/rpc/version.h"
#include "fuzz/fuzz_support.h"
#include "pal/diagnostics/exception.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using Veltrane::Core::Common::Rpc::MajorMinorVersion;
    const std::string text = FuzzSupport::AsText(data, size);
    try {
        const MajorMinorVersion version = MajorMinorVersion::Parse(text);
        FuzzSupport::Expect(MajorMinorVersion::Parse(version.ToString()) == version, "a printed version parses back");
        FuzzSupport::Expect(Veltrane::Core::Common::Rpc::ParseProductVersion(text.empty() ? "5.2" : text) == version,
                            "the product version reads as the message version");
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    return 0;
}
