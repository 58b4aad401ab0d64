/*
 * Drives veltrane-server as a child process: the constructor makes its state folder with init,
 * Start runs it and waits for its ready line, and Stop ends it. A set process_ marks a running
 * server; Start requires it empty, Stop and Process require it set. RunAsNobody hands the state
 * folder over and sets a flag that the next Start reads. The log readers work on files below
 * state_, whether or not the server runs.
 */
#include "support/server_process.h"

#include "support/ordinary_user.h"
#include "support/temp_dir.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace TestSupport {

namespace {

// What the server prints once it listens.
constexpr const char* ReadyLine = "SIGINT or SIGTERM stops it";

// A log that cannot be opened yet reads as empty, so a test can poll it from the start.
std::string ReadIfThere(const std::string& path)
{
    try {
        return ReadFile(path);
    } catch (const std::exception&) {
        return std::string();
    }
}

} // namespace

const char* ServerProgram()
{
    return VELTRANE_SERVER_PROGRAM;
}

ProcessEnd RunServerProgram(const std::vector<std::string>& arguments)
{
    return RunProgram(ServerProgram(), arguments);
}

ServerProcess::ServerProcess(const std::string& folder, const std::vector<std::string>& runArguments, bool start)
    : machineData_("VELTRANE_MACHINE_DATA_DIR", (folder + "/machine").c_str())
    , userData_("XDG_DATA_HOME", (folder + "/user").c_str())
    , state_(folder + "/state")
    , runArguments_(runArguments)
{
    const std::string passwordFile = folder + "/admin-password";
    WriteFile(passwordFile, std::string(AdminPassword) + "\n");
    // The two environment members are built before this, so init already runs with the folders
    // they set.
    const ProcessEnd init = RunServerProgram({"init", state_, "--admin", AdminName, "--password-file", passwordFile});
    if (!init.exited || init.exitCode != 0)
        throw std::runtime_error("veltrane-server init failed: " + init.errors);
    if (start)
        Start();
}

// Members go in reverse order: process_ is declared last, so it is destroyed before the
// environment variables get their old values back.
ServerProcess::~ServerProcess() = default;

void ServerProcess::Start()
{
    if (process_)
        throw std::logic_error("veltrane-server runs already on " + state_);
    std::vector<std::string> arguments{"run", state_};
    arguments.insert(arguments.end(), runArguments_.begin(), runArguments_.end());
    auto process = asNobody_ ? std::make_unique<ChildProcess>(SetPriv(), AsNobody(ServerProgram(), arguments))
                             : std::make_unique<ChildProcess>(ServerProgram(), arguments);
    if (!process->WaitForError(ReadyLine, StartPatience))
        throw std::runtime_error("veltrane-server run did not start listening: " + process->Errors());
    // Kept only once the server listens; after a failed wait process_ stays empty and Start can be
    // called again.
    process_ = std::move(process);
}

std::string ServerProcess::RunAsNobody()
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::permissions(fs::path(state_).parent_path(), fs::perms::others_exec | fs::perms::group_exec,
                    fs::perm_options::add, error);
    // The iterator yields what is below state_ but not state_ itself, hence the call after the
    // loop. lchown changes a symbolic link and not its target.
    for (auto entry = fs::recursive_directory_iterator(state_, error);
         !error && entry != fs::recursive_directory_iterator(); entry.increment(error))
        ::lchown(entry->path().c_str(), Nobody, Nobody);
    ::lchown(state_.c_str(), Nobody, Nobody);
    std::string cannot = error ? "the state folder " + state_ + " cannot be given away: " + error.message()
                               : WhyNobodyCannotRunIn(state_, ServerProgram());
    asNobody_ = cannot.empty();
    return cannot;
}

ProcessEnd ServerProcess::Stop()
{
    if (!process_)
        throw std::logic_error("veltrane-server does not run on " + state_);
    process_->Signal(SIGTERM);
    const ProcessEnd end = process_->Wait(StopPatience);
    // A server that ended by itself still counts as running until this reset, which lets Start
    // follow.
    process_.reset();
    return end;
}

ChildProcess& ServerProcess::Process()
{
    if (!process_)
        throw std::logic_error("veltrane-server does not run on " + state_);
    return *process_;
}

std::string ServerProcess::Storage() const
{
    return state_ + "/storage";
}

std::string ServerProcess::ServerLog() const
{
    return ReadIfThere(state_ + "/logs/server.log");
}

std::string ServerProcess::UserReportLog() const
{
    return ReadIfThere(state_ + "/logs/user-report.log");
}

std::string ServerProcess::TransferReportLog() const
{
    return ReadIfThere(state_ + "/logs/transfer-report.log");
}

} // namespace TestSupport
