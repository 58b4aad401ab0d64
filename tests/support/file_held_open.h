#pragma once

#include "support/child_process.h"

#include <csignal>
#include <chrono>
#include <stdexcept>
#include <string>

namespace TestSupport {

// Another process that holds a file open until Close or the object's end:
// for writing (appending, the file made when missing) or for reading only.
class FileHeldOpen {
public:
    enum class Access { Writing, Reading };

    FileHeldOpen(const std::string& path, Access access)
        : process_("/bin/sh",
                   {"-c", std::string("exec 3") + (access == Access::Writing ? ">>" : "<") +
                              "\"$0\" && echo open && exec sleep 600",
                    path})
    {
        if (!process_.WaitForOutput("open", std::chrono::seconds(10)))
            throw std::runtime_error("The process could not open " + path + ": " + process_.Errors());
    }

    // Ends the process: the file is closed once this returns.
    void Close()
    {
        process_.Signal(SIGKILL);
        process_.Wait(std::chrono::seconds(10));
    }

private:
    ChildProcess process_;
};

} // namespace TestSupport
