#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace Veltrane::Applications::ServerHost {

// A command line that is not one of the usage text's forms.
class CommandLineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ServerCommandLine {
    enum class Command { Help, Init, Share, Run };
    Command command = Command::Help;
    std::string state;
    // init
    std::string administrator = "admin";
    std::string passwordFile;
    std::string storage;
    // share
    std::string shareName;
    std::string shareFolder;
    // run
    std::vector<std::string> listenAddresses;
};

// The arguments after the program name. Options take their value as the
// next argument or after "="; "-h" and "--help" anywhere ask for help.
ServerCommandLine ParseServerCommandLine(const std::vector<std::string>& arguments);

const char* ServerUsage();

} // namespace Veltrane::Applications::ServerHost
