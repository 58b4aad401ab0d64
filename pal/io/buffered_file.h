#pragma once

#include "pal/diagnostics/non_copyable.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Pal::IO {

// A file opened by name with fopen-like mode letters: r, r+, w, w+, a, a+,
// plus d (direct I/O) and s (synchronous writes). It keeps no data buffer of
// its own: each Read and Write is one call on the underlying handle. Files
// opened with d accept only page-aligned buffers and sizes.
class File : private Pal::NonCopyable {
public:
    File();
    File(const boost::filesystem::path& path, const std::string& mode, std::int32_t permissions = 0644);
    // The moved-from file may only be destroyed or assigned to.
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    ~File();

    void Open(const boost::filesystem::path& path, const std::string& mode, std::int32_t permissions = 0644);
    void Close();
    bool IsOpen() const;

    void Write(const char* data, std::int32_t count);
    void Write(const std::vector<char>& data);
    void Write(const std::string& data);
    // Up to count bytes; 0 at the end of the file.
    std::int32_t Read(void* buffer, std::int32_t count);
    // False when the file is closed or the system refuses.
    bool Seek(std::int64_t offset);
    bool SetLength(std::int64_t length);

    // Throws unless both the address and the size are multiples of the page
    // size; returns the size in pages.
    static std::int32_t EnsureIoAligned(const void* buffer, std::int32_t size);

    // Whole-file helpers. The readers throw when the file cannot be opened
    // (ReadAllLines answers an empty list instead) and when a read fails.
    static std::vector<char> ReadAllBytes(const boost::filesystem::path& path);
    static std::string ReadAllText(const boost::filesystem::path& path);
    // Split at line feeds; a carriage return before one stays in the line.
    static std::vector<std::string> ReadAllLines(const boost::filesystem::path& path, bool skipEmptyLines = true);
    // Create or empty the file (0644 when new), then write everything.
    static void WriteAllBytes(const boost::filesystem::path& path, const char* data, std::int32_t count);
    static void WriteAllBytes(const boost::filesystem::path& path, const std::vector<char>& data);
    static void WriteAllText(const boost::filesystem::path& path, const std::string& text);
    // Nothing at all happens for an empty text.
    static void AppendAllText(const boost::filesystem::path& path, const std::string& text);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Pal::IO
