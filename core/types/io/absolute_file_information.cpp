/*
 * Describes a file through a shared record that is filled once and read-only afterwards. A
 * constructor either takes the common default record, reads the values from the file system or
 * checks values handed to it, and then sets record_. The getters read through that pointer without
 * a test, so every constructor must leave it set. Equality compares the contents, not the
 * pointers.
 */
#include "core/types/io/absolute_file_information.h"

#include "core/types/io/file_size.h"
#include "core/types/io/last_write_time.h"
#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/io/file_operations.h"
#include "pal/io/file_system.h"

namespace Veltrane::Core::Types::IO {

namespace Detail {

struct AbsoluteFileRecord {
    boost::filesystem::path path;
    std::int64_t size = 0;
    std::uint32_t permissions = 0;
    Pal::Time::UtcDateTime lastWriteTime;
    bool isDirectory = false;
};

} // namespace Detail

namespace {

// One record serves all default-constructed values, so they cost no allocation each. The language
// makes the first initialization of the static safe between threads.
const std::shared_ptr<const Detail::AbsoluteFileRecord>& DefaultRecord()
{
    static const auto record = std::make_shared<const Detail::AbsoluteFileRecord>();
    return record;
}

} // namespace

AbsoluteFileInformation::AbsoluteFileInformation()
    : record_(DefaultRecord())
{
}

AbsoluteFileInformation::AbsoluteFileInformation(const boost::filesystem::path& path)
{
    // Filled while still writable and local; record_ takes it as const only at the end, after
    // which nothing changes it.
    auto record = std::make_shared<Detail::AbsoluteFileRecord>();
    record->path = path;
    record->size = Pal::IO::FileSystem::GetFileSize(path);
    record->permissions = static_cast<std::uint32_t>(Pal::IO::FileSystem::GetPermissions(path));
    // Only this read is guarded: on failure lastWriteTime keeps its default, and the directory
    // flag is still read below.
    try {
        record->lastWriteTime = Pal::IO::FileSystem::GetLastWriteTime(path);
    } catch (const Pal::RuntimeException& e) {
        // A time before 1970 has no value here; the file is still listed.
        if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning))
            Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Warning,
                "Last write time of '" + path.string() + "' not usable: " + e.what());
    }
    record->isDirectory = Pal::IO::FileSystem::IsDirectory(path);
    record_ = std::move(record);
}

AbsoluteFileInformation::AbsoluteFileInformation(const boost::filesystem::path& path, std::int64_t size,
                                                 std::uint32_t permissions,
                                                 const Pal::Time::UtcDateTime& lastWriteTime, bool isDirectory)
{
    // Comes before the record is built, so a negative size throws and no object exists.
    CheckFileSize(size, path.string());
    record_ = std::make_shared<const Detail::AbsoluteFileRecord>(
        Detail::AbsoluteFileRecord{path, size, permissions, lastWriteTime, isDirectory});
}

const boost::filesystem::path& AbsoluteFileInformation::GetPath() const { return record_->path; }
std::int64_t AbsoluteFileInformation::GetSize() const { return record_->size; }
std::uint32_t AbsoluteFileInformation::GetPermissions() const { return record_->permissions; }
const Pal::Time::UtcDateTime& AbsoluteFileInformation::GetLastWriteTime() const { return record_->lastWriteTime; }
bool AbsoluteFileInformation::IsDirectory() const { return record_->isDirectory; }

bool operator==(const AbsoluteFileInformation& left, const AbsoluteFileInformation& right)
{
    // Copies share their record, so this settles them without comparing paths.
    if (left.record_ == right.record_)
        return true;
    const auto& a = *left.record_;
    const auto& b = *right.record_;
    // Times go through CompareLastWriteTimes, so two that differ only by a fraction within one
    // second count as equal.
    return a.path == b.path && a.size == b.size && a.permissions == b.permissions &&
           CompareLastWriteTimes(a.lastWriteTime, b.lastWriteTime) == 0 && a.isDirectory == b.isDirectory;
}

} // namespace Veltrane::Core::Types::IO
