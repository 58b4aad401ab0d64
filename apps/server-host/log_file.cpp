#include "apps/server-host/log_file.h"

#include "pal/io/file_operations.h"
#include "pal/text/peer_text.h"
#include "pal/time/date_time_offset.h"

#include <algorithm>
#include <utility>

namespace Veltrane::Applications::ServerHost {

namespace {

// Set while this thread holds a log's lock. A failed write or read traces
// itself, and the server's trace sink appends that line to a log: from
// here it would wait for the lock this thread holds.
thread_local bool insideLog = false;

class InsideLog {
public:
    InsideLog() { insideLog = true; }
    ~InsideLog() { insideLog = false; }
    InsideLog(const InsideLog&) = delete;
    InsideLog& operator=(const InsideLog&) = delete;
};

} // namespace

LogFile::LogFile(std::string path) : path_(std::move(path)), file_(path_, "a", 0600)
{
}

void LogFile::Append(const std::string& line)
{
    if (insideLog)
        return;
    Pal::Threading::LockGuard lock(mutex_);
    const InsideLog inside;
    file_.Write(line + '\n');
}

std::string LogFile::Tail(std::size_t maximumBytes) const
{
    Pal::Threading::LockGuard lock(mutex_);
    const InsideLog inside;
    const auto size = static_cast<std::size_t>(std::max<std::int64_t>(Pal::IO::FileSystem::GetFileSize(path_), 0));
    // One byte more than asked for, so a cut at a line's start keeps that line.
    const std::size_t start = size > maximumBytes ? size - maximumBytes - 1 : 0;
    Pal::IO::File reader(path_, "r");
    reader.Seek(static_cast<std::int64_t>(start));
    std::string text(size - start, '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const std::int32_t count = reader.Read(&text[done], static_cast<std::int32_t>(text.size() - done));
        if (count <= 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    text.resize(done);
    if (start > 0) {
        const std::size_t lineEnd = text.find('\n');
        text.erase(0, lineEnd == std::string::npos ? text.size() : lineEnd + 1);
    }
    return text;
}

std::string LogFile::Now()
{
    return Pal::Time::DateTimeOffset::Now().ToString();
}

std::string LogFile::Field(const std::string& text)
{
    return Pal::PeerText::Escape(text);
}

} // namespace Veltrane::Applications::ServerHost
