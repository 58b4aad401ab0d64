// veltrane-server: makes a server's state folder, adds shares to it, and
// runs the server on it.

#include "apps/server-host/command_line.h"
#include "apps/server-host/init_command.h"
#include "apps/server-host/run_command.h"
#include "apps/server-host/share_command.h"
#include "pal/system/system_info.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

using namespace Veltrane::Applications::ServerHost;

// Carries out one parsed command and returns the exit status. Failures are not turned into a
// status here; they leave as exceptions for main to report.
int Run(const ServerCommandLine& commandLine)
{
    switch (commandLine.command) {
    case ServerCommandLine::Command::Help:
        std::fputs(ServerUsage(), stdout);
        return 0;
    case ServerCommandLine::Command::Init: {
        InitOptions options;
        options.state = commandLine.state;
        options.administrator = commandLine.administrator;
        options.storage = commandLine.storage;
        RequireNewStateFolder(options.state);
        options.password = ReadInitialPassword(commandLine.passwordFile, commandLine.administrator);
        InitializeState(options);
        return 0;
    }
    case ServerCommandLine::Command::Share:
        AddOrReplaceShare(commandLine.state, commandLine.shareName, commandLine.shareFolder);
        return 0;
    case ServerCommandLine::Command::Run:
        RunServer(commandLine.state, commandLine.listenAddresses);
        return 0;
    }
    // Reached only for a value that none of the cases names. Without a default label, a compiler
    // can warn when a new command has no case.
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments = Pal::System::Process::ArgumentsToVector(argc, argv);
    // The first element, the program's own name, is dropped, so the parser sees only what the user
    // typed after it.
    arguments.erase(arguments.begin());
    try {
        return Run(ParseServerCommandLine(arguments));
    } catch (const CommandLineError& error) {
        // Only a wrong command line is answered with the usage text. Both handlers go on to the
        // exit status 1 below.
        std::fprintf(stderr, "veltrane-server: %s\n%s", error.what(), ServerUsage());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "veltrane-server: %s\n", error.what());
    }
    return 1;
}
