#pragma once

// DornavellCopy as a child process: its arguments, working folder and
// environment, its standard output and error caught in files, its exit code.
// The child inherits the calling thread's network namespace, so start it
// after TestSupport::EnterPrivateNetwork().

#include "support/temp_dir.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace TransferClientTest {

// What a finished run left: the exit code (-1 when it had to be killed,
// 128 + the signal when a signal ended it) and the two streams.
struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class ProgramProcess {
public:
    // `environment` adds "NAME=value" entries to the test's own environment
    // (replacing a variable of the same name); a bare "NAME" removes one.
    ProgramProcess(const std::vector<std::string>& arguments, const std::string& workingFolder,
                   const std::vector<std::string>& environment = {})
    {
        std::vector<std::string> words{DORNAVELL_COPY_PATH};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<std::string> variables = Environment(environment);
        std::vector<char*> argv = Pointers(words);
        std::vector<char*> envp = Pointers(variables);
        const std::string outPath = files_ / "out";
        const std::string errPath = files_ / "err";

        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed: " + std::string(std::strerror(errno)));
        if (pid_ == 0) {
            // Only async-signal-safe calls between fork and exec.
            const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int in = ::open("/dev/null", O_RDONLY);
            if (out < 0 || err < 0 || in < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::dup2(in, 0) < 0 ||
                ::chdir(workingFolder.c_str()) != 0)
                ::_exit(127);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    ~ProgramProcess()
    {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    // Standard output so far.
    std::string Output() const { return ReadFile(files_ / "out"); }

    // Waits until standard output holds the text; false when the time ran
    // out or the program ended first.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (Output().find(text) == std::string::npos) {
            if (HasExited() || std::chrono::steady_clock::now() > deadline)
                return Output().find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    void Kill(int signal)
    {
        if (!exited_)
            ::kill(pid_, signal);
    }

    // Waits for the end, killing the program when the time runs out.
    ProgramRun Wait(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!HasExited()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status_, 0);
                exited_ = true;
                ProgramRun run = Streams();
                run.exitCode = -1;
                return run;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ProgramRun run = Streams();
        run.exitCode = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
        return run;
    }

private:
    bool HasExited()
    {
        if (!exited_ && ::waitpid(pid_, &status_, WNOHANG) == pid_)
            exited_ = true;
        return exited_;
    }

    ProgramRun Streams() const
    {
        ProgramRun run;
        run.out = ReadFile(files_ / "out");
        run.err = ReadFile(files_ / "err");
        return run;
    }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static std::vector<std::string> Environment(const std::vector<std::string>& changes)
    {
        std::vector<std::string> variables;
        for (char** entry = environ; *entry != nullptr; ++entry)
            variables.emplace_back(*entry);
        for (const std::string& change : changes) {
            const std::string name = change.substr(0, change.find('='));
            std::vector<std::string> kept;
            for (const std::string& variable : variables)
                if (variable.compare(0, name.size() + 1, name + "=") != 0)
                    kept.push_back(variable);
            if (change.find('=') != std::string::npos)
                kept.push_back(change);
            variables.swap(kept);
        }
        return variables;
    }

    static std::vector<char*> Pointers(std::vector<std::string>& texts)
    {
        std::vector<char*> pointers;
        for (std::string& text : texts)
            pointers.push_back(text.data());
        pointers.push_back(nullptr);
        return pointers;
    }

    TestSupport::TempDir files_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool exited_ = false;
};

// Runs the program to its end (at most `timeout`).
inline ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::string& workingFolder,
                             const std::vector<std::string>& environment = {},
                             std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    ProgramProcess process(arguments, workingFolder, environment);
    return process.Wait(timeout);
}

} // namespace TransferClientTest
