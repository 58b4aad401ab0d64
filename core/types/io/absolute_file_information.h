#pragma once

#include "pal/time/date_time_base.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <memory>

namespace Veltrane::Core::Types::IO {

namespace Detail {
struct AbsoluteFileRecord;
}

// A file or folder known by its absolute path on this machine. Immutable:
// copies share one record, so lists of them are cheap to copy and safe to
// read from several threads.
class AbsoluteFileInformation {
public:
    // Empty path, size 0, permissions 0, 1970-01-01T00:00:00, no directory.
    AbsoluteFileInformation();
    // Reads size, permission bits, last-write time and the directory flag
    // from the file system. A path that cannot be read keeps the defaults;
    // the constructor does not fail on it.
    explicit AbsoluteFileInformation(const boost::filesystem::path& path);
    // A negative size fails with "Invalid file size ".
    AbsoluteFileInformation(const boost::filesystem::path& path, std::int64_t size, std::uint32_t permissions,
                            const Pal::Time::UtcDateTime& lastWriteTime, bool isDirectory);
    // Copies share the record. Moving is copying: a moved-from value keeps
    // its record and stays readable.
    AbsoluteFileInformation(const AbsoluteFileInformation&) = default;
    AbsoluteFileInformation& operator=(const AbsoluteFileInformation&) = default;

    const boost::filesystem::path& GetPath() const;
    // 0 for a directory.
    std::int64_t GetSize() const;
    std::uint32_t GetPermissions() const;
    const Pal::Time::UtcDateTime& GetLastWriteTime() const;
    bool IsDirectory() const;

    // Paths element by element, and the times to the second.
    friend bool operator==(const AbsoluteFileInformation& left, const AbsoluteFileInformation& right);
    friend bool operator!=(const AbsoluteFileInformation& left, const AbsoluteFileInformation& right)
    {
        return !(left == right);
    }

private:
    std::shared_ptr<const Detail::AbsoluteFileRecord> record_;
};

} // namespace Veltrane::Core::Types::IO
