/*
 * Reads the command line into options and clears password values from the process's arguments.
 * Parsing and wiping both sort arguments through Classify and both step over option values, which
 * keeps their views of the line alike. Wiping destroys the values in place, so the arguments must
 * be copied and parsed from the copy before it.
 */
#include "apps/account-import/import_options.h"

#include "pal/text/string_utils.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace Veltrane::Applications::Rosterfeed {

namespace {

enum class ArgumentKind { Help, UserName, Password, Replace, UnknownOption, SourceFile };

ArgumentKind Classify(const std::string& argument)
{
    using Pal::StringUtils::EqualsIgnoreCase;
    if (EqualsIgnoreCase(argument, "--help") || argument == "-h" || argument == "/?" || argument == "-?")
        return ArgumentKind::Help;
    if (EqualsIgnoreCase(argument, "--username"))
        return ArgumentKind::UserName;
    if (EqualsIgnoreCase(argument, "--password"))
        return ArgumentKind::Password;
    if (EqualsIgnoreCase(argument, "--replace"))
        return ArgumentKind::Replace;
    // Tested after the known names, which begin with "--" as well and would otherwise be reported
    // as unknown.
    if (Pal::StringUtils::StartsWith(argument, "--"))
        return ArgumentKind::UnknownOption;
    return ArgumentKind::SourceFile;
}

} // namespace

ParseOutcome ParseCommandLine(const std::vector<std::string>& arguments, ImportOptions* options)
{
    *options = ImportOptions();
    if (arguments.size() < 2)
        return ParseOutcome::ArgumentsMissing;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        switch (Classify(arguments[i])) {
        case ArgumentKind::Help:
            // Ends the parse at once: "--help --bogus" asks for help, while "--bogus --help"
            // throws first.
            return ParseOutcome::HelpRequested;
        case ArgumentKind::UserName:
            // The call gets the option's own index; the increment then steps onto the value and
            // the loop's steps past it, so a value is never classified, even one beginning with
            // "--".
            TakeOptionValue(arguments, i++, &options->username);
            break;
        case ArgumentKind::Password:
            TakeOptionValue(arguments, i++, &options->password);
            break;
        case ArgumentKind::Replace:
            options->replace = true;
            break;
        case ArgumentKind::UnknownOption:
            throw std::invalid_argument("Unknown option: " + arguments[i]);
        case ArgumentKind::SourceFile:
            options->sourceFile = arguments[i];
            break;
        }
    }
    // An option given with an empty value counts as missing, just like one left out.
    if (options->username.empty() || options->password.empty() || options->sourceFile.empty())
        return ParseOutcome::ArgumentsMissing;
    return ParseOutcome::Import;
}

void TakeOptionValue(const std::vector<std::string>& arguments, std::size_t index, std::string* target)
{
    if (index + 1 >= arguments.size())
        throw std::runtime_error("Not enough arguments supplied for " + arguments[index]);
    *target = arguments[index + 1];
}

const std::string& UsageText()
{
    static const std::string text = "Usage: source_file --username name --password password [--replace] \n";
    return text;
}

void ShowUsageAndExit(int exitCode)
{
    std::cout << UsageText() << std::flush;
    // Does not unwind the stack, so destructors of the callers' local objects do not run.
    std::exit(exitCode);
}

void WipePasswordArguments(int argc, char** argv)
{
    // Stops before the last argument, which can have no value after it.
    for (int i = 1; i + 1 < argc; ++i) {
        const ArgumentKind kind = Classify(argv[i]);
        if (kind == ArgumentKind::Password)
            std::memset(argv[i + 1], 0, std::strlen(argv[i + 1]));
        // Skips the value as the parser does: in "--username --password x" the second word is a
        // user name, and x is not wiped.
        if (kind == ArgumentKind::Password || kind == ArgumentKind::UserName)
            ++i;
    }
}

} // namespace Veltrane::Applications::Rosterfeed
