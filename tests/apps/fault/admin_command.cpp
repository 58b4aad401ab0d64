/*
 * Builds the login and path arguments that the fault tests pass to the copy program. The password
 * travels in a file, so only that file's path appears among the arguments.
 */
#include "admin_command.h"

#include "support/server_process.h"

#include <filesystem>
#include <fstream>

namespace FaultTest {

std::string WriteAdminPasswordFile(const TestSupport::TempDir& folder)
{
    const std::string path = folder / "password";
    // The temporary stream closes at the end of this statement, so the password is written out
    // before the permissions change and the path is returned.
    std::ofstream(path) << TestSupport::ServerProcess::AdminPassword << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return path;
}

std::vector<std::string> AdminCommand(const std::string& passwordFile, const std::vector<std::string>& options,
                                      bool upload, const std::string& local, const std::string& remote)
{
    std::vector<std::string> arguments{"--nobanner", "--passwordFile", passwordFile};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const std::string remotePath = std::string(TestSupport::ServerProcess::AdminName) + "@127.0.0.1:/Files/" + remote;
    // The source comes before the target, so the direction shows only in this order.
    if (upload) {
        arguments.push_back(local);
        arguments.push_back(remotePath);
    } else {
        arguments.push_back(remotePath);
        arguments.push_back(local);
    }
    return arguments;
}

} // namespace FaultTest
