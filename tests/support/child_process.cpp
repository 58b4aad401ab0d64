/*
 * Starts a program as a child process, keeps what it writes in two files, and waits for it by
 * polling. A positive pid_ means a child that has not been collected yet, and -1 means there is
 * none; the methods that signal or wait test this first. Collecting the child ends the use of its
 * number, but its output can be read for as long as the object lives.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// The child gets the environment as it is at the start, including changes the test has made by
// then.
extern char** environ;

namespace TestSupport {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& workingFolder)
{
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of words, which must therefore not be changed or grown before
    // the spawn.
    for (std::string& word : words)
        argv.push_back(word.data());
    // The argument list has to end with a null pointer.
    argv.push_back(nullptr);

    const std::string output = files_ / "stdout";
    const std::string errors = files_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child in the order added, before the program starts. Both output
    // files are thus opened before the change of folder, and a relative program path is resolved
    // from the new folder.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    // A session of its own: no controlling terminal to prompt on, and no
    // signal typed at the test's terminal reaches it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    // The program is taken as a path and not searched for in PATH. An error comes back as the
    // return value, not through errno, so that value goes to strerror.
    const int failure = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) {
        pid_ = -1;
        throw std::runtime_error("Cannot start " + program + ": " + std::strerror(failure));
    }
}

// The kill is followed by a wait so that no zombie stays behind. After a completed Wait, pid_ is
// -1 and there is nothing to do.
ChildProcess::~ChildProcess()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void ChildProcess::Signal(int signal) const
{
    // The test is essential: kill with -1 would signal every process the user may signal.
    if (pid_ > 0)
        ::kill(pid_, signal);
}

// The child is checked before the clock, so one that has already ended is collected even with a
// patience of zero. A child ended by a signal gives exited false and exit code -1, the same as one
// killed here for running too long. The streams are read last, once the child can add nothing
// more.
ProcessEnd ChildProcess::Wait(std::chrono::milliseconds patience)
{
    ProcessEnd end;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (pid_ > 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The system may give a collected number to another process, so it is forgotten at
            // once.
            pid_ = -1;
            end.exited = WIFEXITED(status);
            end.exitCode = end.exited ? WEXITSTATUS(status) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    end.output = Output();
    end.errors = Errors();
    return end;
}

std::string ChildProcess::Output() const
{
    return ReadFile(files_ / "stdout");
}

std::string ChildProcess::Errors() const
{
    return ReadFile(files_ / "stderr");
}

// WNOWAIT leaves the child uncollected, so Wait can still fetch its exit code. With WNOHANG the
// call also succeeds when nothing has ended; si_pid then stays 0, hence the comparison.
bool ChildProcess::HasEnded() const
{
    siginfo_t info{};
    return pid_ <= 0 || (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                         info.si_pid == pid_);
}

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds patience) const
{
    return WaitForText(&ChildProcess::Output, text, patience);
}

bool ChildProcess::WaitForError(const std::string& text, std::chrono::milliseconds patience) const
{
    return WaitForText(&ChildProcess::Errors, text, patience);
}

// The stream argument selects Output or Errors. The whole file is read again in each round, so a
// text that arrives in two pieces is still found.
bool ChildProcess::WaitForText(std::string (ChildProcess::*stream)() const, const std::string& text,
                               std::chrono::milliseconds patience) const
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // The end is checked before the stream is read, so that a last line
        // counts.
        const bool ended = HasEnded();
        if ((this->*stream)().find(text) != std::string::npos)
            return true;
        if (ended || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string Describe(const ProcessEnd& end)
{
    std::ostringstream text;
    text << (end.exited ? "exit code " + std::to_string(end.exitCode) : std::string("no exit")) << "\nout:\n"
         << end.output << "\nerr:\n"
         << end.errors;
    return text.str();
}

ProcessEnd RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      std::chrono::milliseconds patience, const std::string& workingFolder)
{
    ChildProcess process(program, arguments, workingFolder);
    // The result holds copies of both streams, so it outlives the process object and its files.
    return process.Wait(patience);
}

// The result may contain NULs between the words, so it has to be handled by length and not as a C
// string. If the file cannot be opened, the result is empty.
std::string CommandLineOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace TestSupport
