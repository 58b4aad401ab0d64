/*
 * Opens files by mode letters and reads and writes them through a FileHandle, keeping no buffer of
 * its own. A File holds its handle, path and flags in Impl, which a move takes away, so methods
 * check for a missing Impl before using it. The static helpers read or write a whole file in one
 * call; the writing ones go through a temporary File, and the reading ones use a FileHandle
 * directly and read until the end.
 */
#include "pal/io/buffered_file.h"

#include "pal/diagnostics/exception.h"
#include "pal/io/file_handle.h"
#include "pal/system/system_info.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>

namespace Pal::IO {

struct File::Impl {
    FileHandle handle;
    boost::filesystem::path path; // of the last successful Open; empty while closed
    std::int32_t flags = 0;       // what the mode letters produced; 0 while closed

    // Resets path and flags with the handle, so no direct-mode flag or old name outlives the open
    // file.
    void Close()
    {
        handle.Close();
        path.clear();
        flags = 0;
    }
    bool IsDirect() const { return (flags & OpenFlags::Direct) != 0; }
};

namespace {

// Mode letters to open flags; false for a character that no letter allows.
bool ParseMode(const std::string& mode, std::int32_t* flags)
{
    std::int32_t result = 0;
    for (std::size_t i = 0; i < mode.size(); ++i) {
        // Looks one character ahead, since a '+' turns the letter before it into read and write:
        // "w+" gives ReadWrite, Create and Truncate, while "w" gives WriteOnly with the same two.
        const bool plus = i + 1 < mode.size() && mode[i + 1] == '+';
        switch (mode[i]) {
        case 'r':
            result |= plus ? OpenFlags::ReadWrite : OpenFlags::ReadOnly;
            break;
        case 'w':
            result |= (plus ? OpenFlags::ReadWrite : OpenFlags::WriteOnly) | OpenFlags::Create | OpenFlags::Truncate;
            break;
        case 'a':
            result |= (plus ? OpenFlags::ReadWrite : OpenFlags::WriteOnly) | OpenFlags::Create | OpenFlags::Append;
            break;
        // Modifiers skip the step over '+' below; a '+' after one is then met on its own and
        // ignored, so "rd+" stays read-only.
        case 'd': result |= OpenFlags::Direct; continue;
        case 's': result |= OpenFlags::Sync; continue;
        case '+': continue; // a '+' of its own means nothing
        default: return false;
        }
        if (plus)
            ++i;
    }
    *flags = result;
    // The caller's flags are written only on success.
    return true;
}

// A single call carries at most an int32 count; larger contents are refused
// before anything is opened or written, so nothing is written in part.
std::int32_t CheckedCount(std::size_t size, const boost::filesystem::path& path)
{
    // The largest size accepted is 2147483647 bytes; one more is refused, where the cast below
    // would not keep the value.
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        auto m = Pal::MessageStream();
        m << "Cannot write " << size << " bytes in one call to " << path << ", the limit is "
          << std::numeric_limits<std::int32_t>::max();
        Pal::ThrowRuntimeException(m);
    }
    return static_cast<std::int32_t>(size);
}

// False for an empty path as for a missing file.
bool TryOpenForReading(FileHandle& handle, const boost::filesystem::path& path)
{
    return !path.empty() && handle.TryOpen(path, OpenFlags::ReadOnly);
}

// Reads on until the system reports the end: the size it tells is only a
// hint (0 for many special files, nonsense for a directory). A read that
// fails fails the call, so a cut-off content is never taken for the whole.
std::vector<char> ReadToEnd(FileHandle& handle, const boost::filesystem::path& path)
{
    std::vector<char> bytes;
    // A negative length is raised to 0, since the cast would turn it into a huge reservation.
    bytes.reserve(static_cast<std::size_t>(std::max<std::int64_t>(handle.GetLength(), 0)));
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(handle.GetDescriptor(), chunk, sizeof chunk);
        if (got == 0)
            return bytes;
        if (got < 0) {
            // A signal interrupted the read before any data arrived, so it is tried again and not
            // taken as a failure.
            if (errno == EINTR)
                continue;
            auto m = Pal::MessageStream();
            m << "Cannot read file " << path << ": " << Pal::System::ErrorText(errno);
            Pal::ThrowRuntimeException(m);
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
}

void ThrowNotOpen(const boost::filesystem::path& path, const char* purpose)
{
    auto m = Pal::MessageStream();
    m << "File '" << path << "' is not open for " << purpose;
    Pal::ThrowRuntimeException(m);
}

} // namespace

File::File()
    : impl_(std::make_unique<Impl>())
{
}

File::File(const boost::filesystem::path& path, const std::string& mode, std::int32_t permissions)
    : impl_(std::make_unique<Impl>())
{
    Open(path, mode, permissions);
}

File::File(File&& other) noexcept
    : impl_(std::move(other.impl_))
{
}

File& File::operator=(File&& other) noexcept
{
    // Without this test, assigning a file to itself would destroy its own Impl.
    if (this != &other) {
        impl_.reset(); // closes this file's previous handle first
        impl_ = std::move(other.impl_);
    }
    return *this;
}

File::~File() = default;

void File::Open(const boost::filesystem::path& path, const std::string& mode, std::int32_t permissions)
{
    // Both checks come before the close below, so an empty path or mode throws and leaves a file
    // that is already open untouched.
    if (path.empty())
        Pal::ThrowRuntimeException("Filename not specified");
    if (mode.empty())
        Pal::ThrowRuntimeException("Mode not specified");
    // A moved-from File has no Impl; a new one lets it be opened again.
    if (!impl_)
        impl_ = std::make_unique<Impl>();
    // The previous file is closed before the mode is parsed, so an unknown letter leaves this
    // object closed.
    impl_->Close();
    std::int32_t flags = 0;
    if (!ParseMode(mode, &flags)) {
        auto m = Pal::MessageStream();
        m << "Unexpected file mode for file " << path;
        Pal::ThrowRuntimeException(m);
    }
    impl_->handle.Open(path, flags, permissions);
    // Recorded only after the handle has opened; if that throws, path and flags keep their closed
    // values.
    impl_->path = path;
    impl_->flags = flags;
}

void File::Close()
{
    if (impl_)
        impl_->Close();
}

bool File::IsOpen() const
{
    return impl_ && impl_->handle.IsOpen();
}

void File::Write(const char* data, std::int32_t count)
{
    // A moved-from File has no path to name, and a closed one has had its path cleared, so the
    // message shows an empty path in both cases.
    if (!IsOpen())
        ThrowNotOpen(impl_ ? impl_->path : boost::filesystem::path(), "writing");
    if (data == nullptr)
        Pal::ThrowRuntimeException("Invalid write buffer");
    if (count < 0)
        Pal::ThrowRuntimeException("Cannot write a negative number of bytes.");
    // Direct I/O needs both the buffer's address and the count to be multiples of the page size,
    // so a misfit is refused before the handle is used.
    if (impl_->IsDirect())
        EnsureIoAligned(data, count);
    impl_->handle.Write(data, count);
}

void File::Write(const std::vector<char>& data)
{
    const std::int32_t count = CheckedCount(data.size(), impl_ ? impl_->path : boost::filesystem::path());
    // An empty vector may give a null pointer, which the overload below refuses even for 0 bytes;
    // the literal stands in for it. A string's data is never null, so the string overload needs no
    // such step.
    Write(data.empty() ? "" : data.data(), count);
}

void File::Write(const std::string& data)
{
    Write(data.data(), CheckedCount(data.size(), impl_ ? impl_->path : boost::filesystem::path()));
}

std::int32_t File::Read(void* buffer, std::int32_t count)
{
    if (!IsOpen())
        ThrowNotOpen(impl_ ? impl_->path : boost::filesystem::path(), "reading");
    if (buffer == nullptr)
        Pal::ThrowRuntimeException("Invalid read buffer");
    if (impl_->IsDirect())
        EnsureIoAligned(buffer, count);
    return impl_->handle.Read(buffer, count);
}

bool File::Seek(std::int64_t offset)
{
    // A file that is not open gives false here and in SetLength, where Read and Write throw.
    return IsOpen() && impl_->handle.Seek(offset);
}

bool File::SetLength(std::int64_t length)
{
    return IsOpen() && impl_->handle.SetLength(length);
}

// Returns how many whole pages the size covers. With 4096-byte pages, an aligned buffer of 8192
// bytes gives 2, while 5000 bytes leave a remainder of 904 and throw.
std::int32_t File::EnsureIoAligned(const void* buffer, std::int32_t size)
{
    const std::int32_t page = Pal::System::SystemInfo::PageSize();
    const auto addressRemainder = reinterpret_cast<std::uintptr_t>(buffer) % static_cast<std::uintptr_t>(page);
    if (addressRemainder != 0) {
        auto m = Pal::MessageStream();
        m << "Buffer size " << size << " I/O aligned; alignment =" << page << " modulo =" << addressRemainder;
        Pal::ThrowRuntimeException(m);
    }
    if (size % page != 0) {
        auto m = Pal::MessageStream();
        m << "Buffer size " << size << " not I/O aligned; alignment =" << page << " modulo =" << size % page;
        Pal::ThrowRuntimeException(m);
    }
    return size / page;
}

std::vector<char> File::ReadAllBytes(const boost::filesystem::path& path)
{
    FileHandle handle;
    // A file that cannot be opened throws here, whereas ReadAllLines returns an empty list for it.
    if (!TryOpenForReading(handle, path)) {
        auto m = Pal::MessageStream();
        m << "Cannot open file " << path;
        Pal::ThrowRuntimeException(m);
    }
    return ReadToEnd(handle, path);
}

std::string File::ReadAllText(const boost::filesystem::path& path)
{
    // Goes through bytes unchanged: line ends and NUL characters stay in the text.
    const std::vector<char> bytes = ReadAllBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> File::ReadAllLines(const boost::filesystem::path& path, bool skipEmptyLines)
{
    FileHandle handle;
    if (!TryOpenForReading(handle, path))
        return {};
    const std::vector<char> bytes = ReadToEnd(handle, path);
    std::vector<std::string> lines;
    auto start = bytes.begin();
    while (start != bytes.end()) {
        const auto end = std::find(start, bytes.end(), '\n');
        // Only a line with no characters counts as empty. A '\r' before the '\n' is kept, so a
        // blank line with Windows line ends is not skipped.
        if (!skipEmptyLines || end != start)
            lines.emplace_back(start, end);
        // Steps over the '\n' but never past the end. "a\n\nb" gives "a", "" and "b", and a final
        // '\n' adds no empty line after it.
        start = end == bytes.end() ? end : end + 1;
    }
    return lines;
}

void File::WriteAllBytes(const boost::filesystem::path& path, const char* data, std::int32_t count)
{
    File file(path, "w", 0644);
    file.Write(data, count);
    file.Close();
}

void File::WriteAllBytes(const boost::filesystem::path& path, const std::vector<char>& data)
{
    // Checked before the file is opened, because mode "w" empties an existing file.
    const std::int32_t count = CheckedCount(data.size(), path);
    WriteAllBytes(path, data.empty() ? "" : data.data(), count);
}

void File::WriteAllText(const boost::filesystem::path& path, const std::string& text)
{
    WriteAllBytes(path, text.data(), CheckedCount(text.size(), path));
}

void File::AppendAllText(const boost::filesystem::path& path, const std::string& text)
{
    // Returns before opening, so appending nothing does not create a missing file.
    if (text.empty())
        return;
    const std::int32_t count = CheckedCount(text.size(), path);
    File file(path, "a", 0644);
    file.Write(text.data(), count);
    file.Close();
}

} // namespace Pal::IO
