/*
 * Takes one import from command line to exit code: the arguments are copied, wiped in place,
 * parsed and handed to SynchroniseUsers, and a standard exception on the way ends as a message and
 * code 1.
 */
#include "apps/account-import/rosterfeed_main.h"

#include "apps/account-import/import_options.h"
#include "apps/account-import/synchronise_users.h"
#include "pal/network/initialization.h"
#include "pal/system/system_info.h"

#include <exception>
#include <iostream>

namespace Veltrane::Applications::Rosterfeed {

int RosterfeedMain(int argc, char** argv)
{
    const Pal::InitializationScope platform;
    try {
        const std::vector<std::string> arguments = Pal::System::Process::ArgumentsToVector(argc, argv);
        // The copy holds it now; other users can read the argument memory.
        WipePasswordArguments(argc, argv);
        ImportOptions options;
        // The two usage cases have no break, so they rely on ShowUsageAndExit not returning.
        switch (ParseCommandLine(arguments, &options)) {
        case ParseOutcome::HelpRequested:
            ShowUsageAndExit(0);
        case ParseOutcome::ArgumentsMissing:
            ShowUsageAndExit(1);
        case ParseOutcome::Import:
            break;
        }
        // False means a skipped repeat, not a failure, so it only adds a message and the exit code
        // stays 0.
        if (!SynchroniseUsers(options.username, options.password, options.sourceFile, options.replace))
            std::cout << "The same import succeeded less than five minutes ago; nothing was sent.\n" << std::flush;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "Exception: " << e.what() << "\n" << std::flush;
        return 1;
    }
}

} // namespace Veltrane::Applications::Rosterfeed
