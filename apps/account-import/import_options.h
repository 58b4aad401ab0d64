#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Veltrane::Applications::Rosterfeed {

// What the account import tool is asked to do.
struct ImportOptions {
    // The administrator who logs in.
    std::string username;
    std::string password;
    // The account CSV file.
    std::string sourceFile;
    // Replace the server's account list by the file's accounts only.
    bool replace = false;
};

// How a command line ends: ready to import, or the usage text, asked for or
// because something needed is missing.
enum class ParseOutcome { Import, HelpRequested, ArgumentsMissing };

// Fills the options from the arguments (the program name first). The
// options are case-insensitive "--username", "--password" (each with the
// next argument as its value) and "--replace"; "--help", "-h", "-?" and "/?"
// ask for the usage; any other argument is the source file, the last one
// winning. Another "--" option fails with std::invalid_argument "Unknown
// option: " and the option; a value missing after its option with
// std::runtime_error "Not enough arguments supplied for " and the option.
ParseOutcome ParseCommandLine(const std::vector<std::string>& arguments, ImportOptions* options);

// Copies the argument after `index` into target; fails as above without one.
void TakeOptionValue(const std::vector<std::string>& arguments, std::size_t index, std::string* target);

// "Usage: source_file --username name --password password [--replace] ".
const std::string& UsageText();

// Writes the usage line on standard output and ends the process at once
// with the exit code: 0 when help was asked for, 1 when arguments are
// missing.
[[noreturn]] void ShowUsageAndExit(int exitCode);

// Overwrites in the process's own argument memory every value that
// ParseCommandLine would read as a password, so that other users do not see
// it in the process list once it has been read.
void WipePasswordArguments(int argc, char** argv);

} // namespace Veltrane::Applications::Rosterfeed
