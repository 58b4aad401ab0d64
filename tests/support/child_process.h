#pragma once

#include "support/temp_dir.h"

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace TestSupport {

// How a child process ended, and what it wrote.
struct ProcessEnd {
    bool exited = false; // false: killed by a signal, or still running when the time was up
    int exitCode = -1;
    std::string output; // standard output
    std::string errors; // standard error
};

// A program run as a child process of the test, in the test's network
// namespace and environment and in a session of its own (no controlling
// terminal): standard input from /dev/null, standard output and standard
// error kept in files of their own. A child still running when the object
// goes is killed.
class ChildProcess {
public:
    // Fails, naming the program, when it cannot be started. A working folder
    // other than the test's own may be given.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& workingFolder = std::string());
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int signal) const;
    // Waits for the end, at most the time given; a child still running then
    // is killed and reported as not exited.
    ProcessEnd Wait(std::chrono::milliseconds patience);
    // What it has written so far.
    std::string Output() const;
    std::string Errors() const;
    // Whether it has ended (and is not yet waited for).
    bool HasEnded() const;
    // Whether it writes the text on standard output, or on standard error,
    // within the time; false at once when it ends without.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds patience) const;
    bool WaitForError(const std::string& text, std::chrono::milliseconds patience) const;

private:
    bool WaitForText(std::string (ChildProcess::*stream)() const, const std::string& text,
                     std::chrono::milliseconds patience) const;

    TempDir files_;
    pid_t pid_ = -1;
};

// How it ended and what it wrote, for a failure message.
std::string Describe(const ProcessEnd& end);

// Runs the program to its end, at most the time given.
ProcessEnd RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      std::chrono::milliseconds patience = std::chrono::seconds(30),
                      const std::string& workingFolder = std::string());

// The argument list a process shows to others (/proc/<pid>/cmdline): its
// words, each ended by a NUL.
std::string CommandLineOf(pid_t pid);

} // namespace TestSupport
