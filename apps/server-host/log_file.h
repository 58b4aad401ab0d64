#pragma once

#include "pal/io/buffered_file.h"
#include "pal/threading/annotated_mutex.h"

#include <cstddef>
#include <string>

namespace Veltrane::Applications::ServerHost {

// A text log that whole lines are appended to, from any thread, each in
// one write. Created 0600: logs name users and their addresses.
class LogFile {
public:
    explicit LogFile(std::string path);

    const std::string& Path() const { return path_; }
    // The line with a line feed after it. Nothing when this thread is
    // inside a log call already: only the trace of that call's own failed
    // I/O comes back that way, through the trace sink, which has put it on
    // standard error.
    void Append(const std::string& line);
    // At most the last maximumBytes of the log, beginning at a line.
    std::string Tail(std::size_t maximumBytes) const;

    // The local time now, and a text made safe for one field of a line:
    // tabs, line ends and other control bytes are written as "\xHH", and
    // a backslash as "\\".
    static std::string Now();
    static std::string Field(const std::string& text);

private:
    const std::string path_;
    mutable Pal::Threading::Mutex mutex_;
    Pal::IO::File file_ GUARDED_BY(mutex_);
};

} // namespace Veltrane::Applications::ServerHost
