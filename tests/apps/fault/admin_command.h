#pragma once

// What the fault tests share: DornavellCopy command lines that log in to
// a veltrane-server of the test (support/server_process.h) on 127.0.0.1 as
// its administrator, and move files to or from its share "Files".

#include "support/temp_dir.h"

#include <string>
#include <vector>

namespace FaultTest {

// The administrator's password in a file of its owner's alone below the
// folder, for --passwordFile; answers its path.
std::string WriteAdminPasswordFile(const TestSupport::TempDir& folder);

// "--nobanner", the password file and the options; then, for an upload, the
// local path and the remote folder "/Files/<remote>", for a download the
// remote path "/Files/<remote>" and the local folder.
std::vector<std::string> AdminCommand(const std::string& passwordFile, const std::vector<std::string>& options,
                                      bool upload, const std::string& local, const std::string& remote);

} // namespace FaultTest
