// veltrane-server's command line: any argument list is read or refused
// with a CommandLineError, never another failure. The input is the
// argument list, one argument per line.

#include "apps/server-host/command_line.h"
#include "fuzz/fuzz_support.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Veltrane::Applications::ServerHost;
    std::vector<std::string> arguments(1);
    for (const char c : FuzzSupport::AsText(data, size)) {
        if (c == '\n')
            arguments.emplace_back();
        else
            arguments.back().push_back(c);
    }
    // Any other failure escapes and is reported as a crash.
    try {
        ParseServerCommandLine(arguments);
    } catch (const CommandLineError&) {
    }
    return 0;
}
