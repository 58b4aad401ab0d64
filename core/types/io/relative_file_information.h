#pragma once

#include "pal/time/date_time_base.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Veltrane::Core::Types::IO {

namespace Detail {
struct RelativeFileRecord;
}

// A file or folder known by its path relative to a share (or to a
// transfer's base folder), "/" as separator. Immutable: copies share one
// record.
class RelativeFileInformation {
public:
    // Empty path, size 0, permissions 0, 1970-01-01T00:00:00, no directory.
    RelativeFileInformation();
    // A name without metadata: size 0, permissions 0, 1970-01-01T00:00:00.
    RelativeFileInformation(const std::string& path, bool isDirectory);
    RelativeFileInformation(std::string&& path, bool isDirectory);
    // A negative size fails with "Invalid file size ".
    RelativeFileInformation(const std::string& path, std::int64_t size, std::uint32_t permissions,
                            const Pal::Time::UtcDateTime& lastWriteTime, bool isDirectory);
    RelativeFileInformation(std::string&& path, std::int64_t size, std::uint32_t permissions,
                            const Pal::Time::UtcDateTime& lastWriteTime, bool isDirectory);
    // Copies share the record. Moving is copying: a moved-from value keeps
    // its record and stays readable.
    RelativeFileInformation(const RelativeFileInformation&) = default;
    RelativeFileInformation& operator=(const RelativeFileInformation&) = default;

    const std::string& GetPath() const;
    std::int64_t GetSize() const;
    std::uint32_t GetPermissions() const;
    const Pal::Time::UtcDateTime& GetLastWriteTime() const;
    bool IsDirectory() const;
    // The ".." entry of a listing: a directory whose last path component
    // is "..".
    bool IsParentDirectory() const;

    // Paths byte for byte, times to the second.
    friend bool operator==(const RelativeFileInformation& left, const RelativeFileInformation& right);
    friend bool operator!=(const RelativeFileInformation& left, const RelativeFileInformation& right)
    {
        return !(left == right);
    }

    // Sort orders of a listing: each is true when a orders before b. Names
    // compare without regard to case, times to the second. "Directories
    // first" and "files first" decide alone when exactly one of the two is a
    // directory.
    //
    // Directories first; by name; identical names by size, then time.
    static bool OrderByName(const RelativeFileInformation& a, const RelativeFileInformation& b);
    // The exact reverse of OrderByName (so files come first).
    static bool OrderByNameDescending(const RelativeFileInformation& a, const RelativeFileInformation& b);
    // Directories first; by name.
    static bool OrderByNameOnly(const RelativeFileInformation& a, const RelativeFileInformation& b);
    // Directories first; older first, equal times by name.
    static bool OrderByTime(const RelativeFileInformation& a, const RelativeFileInformation& b);
    // Directories first; newer first, equal times by name.
    static bool OrderByTimeDescending(const RelativeFileInformation& a, const RelativeFileInformation& b);
    // Directories first; smaller first, equal sizes by name.
    static bool OrderBySize(const RelativeFileInformation& a, const RelativeFileInformation& b);
    // Files first; larger first, equal sizes by name.
    static bool OrderBySizeDescending(const RelativeFileInformation& a, const RelativeFileInformation& b);
    // No grouping; older first.
    static bool OrderByTimeOnly(const RelativeFileInformation& a, const RelativeFileInformation& b);
    // No grouping; newer first.
    static bool OrderByTimeOnlyDescending(const RelativeFileInformation& a, const RelativeFileInformation& b);

private:
    std::shared_ptr<const Detail::RelativeFileRecord> record_;
};

} // namespace Veltrane::Core::Types::IO
