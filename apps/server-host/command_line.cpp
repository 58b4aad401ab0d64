/*
 * Turns the argument list into a ServerCommandLine by looking up the first argument in a table of
 * command forms, then walking the rest once. The table decides which options a command may carry
 * and how many plain arguments it needs, so the loop can collect values without knowing the
 * command. Plain arguments are gathered first and given their meaning only after their count has
 * been checked. Every departure from a form is thrown as CommandLineError, so a returned result is
 * either a full command or a request for help.
 */
#include "apps/server-host/command_line.h"

#include "apps/server-host/settings.h"
#include "pal/text/string_utils.h"

#include <map>

namespace Veltrane::Applications::ServerHost {

namespace {

using Command = ServerCommandLine::Command;

// The positionals count what follows the command name, the state folder included; the options are
// named without their dashes.
struct CommandForm {
    Command command;
    std::size_t positionals;
    std::vector<std::string> options;
};

// Built on the first call and kept for the life of the process, so iterators into it stay valid
// while the parser works.
const std::map<std::string, CommandForm>& Forms()
{
    static const std::map<std::string, CommandForm> forms{
        {"init", {Command::Init, 1, {"admin", "password-file", "storage"}}},
        {"share", {Command::Share, 3, {}}},
        {"run", {Command::Run, 1, {"listen"}}},
    };
    return forms;
}

bool AllowsOption(const CommandForm& form, const std::string& name)
{
    for (const std::string& option : form.options) {
        if (option == name)
            return true;
    }
    return false;
}

// The flag is needed because the field cannot tell whether it was set: the administrator starts
// out as "admin", so a filled field does not mean that the option was given.
void SetOnce(std::string& field, bool& given, const std::string& name, const std::string& value)
{
    if (given)
        throw CommandLineError("Option --" + name + " is given twice");
    given = true;
    field = value;
}

} // namespace

ServerCommandLine ParseServerCommandLine(const std::vector<std::string>& arguments)
{
    ServerCommandLine result;
    // Help is looked for before anything is checked, so "init --bogus -h" gives help and not an
    // error. The result still holds its default command, Help.
    for (const std::string& argument : arguments) {
        if (argument == "-h" || argument == "--help")
            return result;
    }
    if (arguments.empty())
        throw CommandLineError("No command given");
    const auto form = Forms().find(arguments[0]);
    if (form == Forms().end())
        throw CommandLineError("Unknown command: " + arguments[0]);
    result.command = form->second.command;

    std::vector<std::string> positionals;
    std::map<std::string, bool> given;
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // Plain arguments and options may be mixed in any order, since only the order among the
        // plain ones counts.
        if (!Pal::StringUtils::StartsWith(argument, '-')) {
            positionals.push_back(argument);
            continue;
        }
        // Refuses single-dash forms such as "-x" and also a bare "--", which has no name after its
        // dashes.
        if (!Pal::StringUtils::StartsWith(argument, "--") || argument.size() == 2)
            throw CommandLineError("Unknown option: " + argument);
        // For "--admin=bob" the sign is at 7, so the name is the 5 characters from 2, "admin", and
        // the value starts at 8. Only the first "=" splits, so a value may itself contain one.
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        if (!AllowsOption(form->second, name))
            throw CommandLineError("Unknown option for " + arguments[0] + ": --" + name);
        // Without "=", the next argument is consumed here by advancing the index; otherwise the
        // loop would count it again as a plain argument.
        std::string value;
        if (equals != std::string::npos)
            value = argument.substr(equals + 1);
        else if (index + 1 < arguments.size())
            value = arguments[++index];
        // Catches "--admin=" as well as an option that ends the line with nothing after it.
        if (value.empty())
            throw CommandLineError("Option --" + name + " needs a value");
        // AllowsOption has let through only names from the table, so what falls past the first
        // three is "listen". It alone may be repeated, each address being appended.
        if (name == "admin")
            SetOnce(result.administrator, given[name], name, value);
        else if (name == "password-file")
            SetOnce(result.passwordFile, given[name], name, value);
        else if (name == "storage")
            SetOnce(result.storage, given[name], name, value);
        else if (!IsDottedIPv4Address(value))
            throw CommandLineError("Option --listen takes a dotted IPv4 address: " + value);
        else
            result.listenAddresses.push_back(value);
    }
    // Must come before the indexing below, which relies on the exact count. The wording knows only
    // the counts 1 and 3, so a form with another count needs its own text here.
    if (positionals.size() != form->second.positionals)
        throw CommandLineError(arguments[0] + " takes " +
                               (form->second.positionals == 1 ? std::string("the state folder")
                                                              : std::string("the state folder, a name and a folder")) +
                               ", not " + std::to_string(positionals.size()) + " arguments");
    result.state = positionals[0];
    if (result.command == Command::Share) {
        result.shareName = positionals[1];
        result.shareFolder = positionals[2];
    }
    return result;
}

const char* ServerUsage()
{
    return "Usage:\n"
           "  veltrane-server init STATE [--admin NAME] [--password-file FILE] [--storage DIR]\n"
           "      Makes the state folder STATE: an administrator NAME (default admin) with\n"
           "      the first line of FILE as password (typed twice when no file is given),\n"
           "      the share \"Files\" on DIR (default STATE/storage), a self-signed\n"
           "      certificate, the settings file STATE/settings.conf and the server's ID.\n"
           "  veltrane-server share STATE NAME PATH\n"
           "      Adds the share NAME on the folder PATH, or moves it there; PATH must be\n"
           "      an existing folder inside the storage folder.\n"
           "  veltrane-server run STATE [--listen ADDR]...\n"
           "      Runs the server until SIGINT or SIGTERM, on the IPv4 addresses given\n"
           "      (default: those of the settings, else every interface). Logs go to\n"
           "      STATE/logs.\n"
           "  veltrane-server -h | --help\n";
}

} // namespace Veltrane::Applications::ServerHost
