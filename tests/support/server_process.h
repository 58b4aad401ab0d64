#pragma once

// veltrane-server, as built by this tree, run as a child process of a test.
//
//     TEST(MyProgram, UploadsToARealServer)
//     {
//         TestSupport::EnterPrivateNetwork();  // first: before any thread or socket
//         TestSupport::TempDir root;
//         TestSupport::ServerProcess server(root.Path()); // init, run, listening
//         // ... log in on 127.0.0.1 (ports 30303 and 30304) as
//         // ServerProcess::AdminName with ServerProcess::AdminPassword;
//         // the share "Files" is the folder server.Storage() ...
//         const TestSupport::ProcessEnd end = server.Stop(); // SIGTERM
//         EXPECT_EQ(0, end.exitCode) << end.errors;
//         EXPECT_NE(std::string::npos, server.UserReportLog().find("\tlogin\tadmin\t"));
//     }
//
// To add shares first: ServerProcess server(root.Path(), {}, false); then
// RunServerProgram({"share", server.State(), "Media", server.Storage() + "/media"})
// on an existing folder, then server.Start(). Stop and Start again restart
// it on the same state (same server ID, certificate and connection IDs).
//
// The test binary's folder must be listed in VELTRANE_FIXED_PORT_TEST_DIRS
// (tests/CMakeLists.txt). While the object lives, VELTRANE_MACHINE_DATA_DIR
// and XDG_DATA_HOME point into the folder given, for the test and its
// children alike: the server uses the certificate of its state folder, not
// one of the machine, and clients pin it in the folder, not in the user's
// own data. The server's traces are on its standard error.

#include "support/child_process.h"
#include "support/scoped_environment.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport {

// The program's path, set by CMake.
const char* ServerProgram();

// Runs veltrane-server with the arguments to its end (at most 30 seconds).
ProcessEnd RunServerProgram(const std::vector<std::string>& arguments);

class ServerProcess {
public:
    static constexpr const char* AdminName = "admin";
    static constexpr const char* AdminPassword = "the admin's password";
    // Long enough for a sanitizer build on a loaded machine.
    static constexpr std::chrono::seconds StartPatience{30};
    static constexpr std::chrono::seconds StopPatience{5};

    // Makes the state folder FOLDER/state (veltrane-server init, with the
    // administrator above) and, unless start is false, runs the server on it
    // (veltrane-server run STATE, then the run arguments) until it listens.
    // Fails with the program's standard error when either does not work.
    explicit ServerProcess(const std::string& folder, const std::vector<std::string>& runArguments = {},
                           bool start = true);
    // Kills a server still running.
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Runs the server again, on the same state folder, until it listens.
    void Start();
    // From the next Start on, runs the server as the ordinary user Nobody
    // (support/ordinary_user.h), whom the permission bits bind: the state
    // folder becomes that user's, and the folder around it one others may
    // pass through. Empty when the user can run it, else why not (the
    // server then runs as before).
    std::string RunAsNobody();
    // SIGTERM, and how the server ended (killed after StopPatience).
    ProcessEnd Stop();
    bool IsRunning() const { return process_ != nullptr; }
    // The running server's child process.
    ChildProcess& Process();

    const std::string& State() const { return state_; }
    // The folder of the share "Files".
    std::string Storage() const;
    // What the server has written to its logs so far ("" for a missing log).
    std::string ServerLog() const;
    std::string UserReportLog() const;
    std::string TransferReportLog() const;

private:
    ScopedEnvironment machineData_;
    ScopedEnvironment userData_;
    const std::string state_;
    const std::vector<std::string> runArguments_;
    bool asNobody_ = false;
    std::unique_ptr<ChildProcess> process_;
};

} // namespace TestSupport
