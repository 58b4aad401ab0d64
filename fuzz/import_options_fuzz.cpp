// Fuzzes the account import tool's command line: the parse, and the wiping
// of the password from the argument memory. The input is the argument list,
// one argument per line.
#include "apps/account-import/import_options.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace Veltrane::Applications::Rosterfeed;

// The outcome, or the kind of failure.
std::string Parse(const std::vector<std::string>& arguments, ImportOptions* options)
{
    try {
        switch (ParseCommandLine(arguments, options)) {
        case ParseOutcome::Import:
            return "import";
        case ParseOutcome::HelpRequested:
            return "help";
        case ParseOutcome::ArgumentsMissing:
            return "missing";
        }
    } catch (const std::invalid_argument&) {
        return "invalid";
    } catch (const std::runtime_error&) {
        return "short";
    }
    return "?";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> arguments = FuzzSupport::ArgumentLines("rosterfeed", data, size);
    ImportOptions options;
    const std::string outcome = Parse(arguments, &options);
    if (outcome == "import")
        FuzzSupport::Expect(!options.username.empty() && !options.password.empty() && !options.sourceFile.empty(),
                            "an import has its user name, password and file");

    std::vector<std::string> memory = arguments;
    std::vector<char*> argv;
    for (auto& word : memory)
        argv.push_back(word.data());
    WipePasswordArguments(static_cast<int>(argv.size()), argv.data());
    std::vector<std::string> wiped;
    for (char* word : argv)
        wiped.emplace_back(word);
    ImportOptions again;
    const std::string second = Parse(wiped, &again);
    // Whatever the parse took as a password is gone, and nothing else is.
    FuzzSupport::Expect(again.password.empty(), "no password is left in the argument memory");
    FuzzSupport::Expect(second == outcome || (outcome == "import" && second == "missing"),
                        "the wiped arguments parse as before but for the password");
    FuzzSupport::Expect(again.username == options.username && again.sourceFile == options.sourceFile &&
                            again.replace == options.replace,
                        "only the password is wiped");
    return 0;
}
