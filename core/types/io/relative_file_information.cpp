/*
 * Holds what is known of one file or folder in a constant record and supplies the orders by which
 * listings are sorted. The constructors that take a path go through MakeRecord, which checks the
 * size and works out the parent-directory flag before the record is built. Afterwards nothing
 * changes it, so copies can share it and the getters simply read through the pointer. The sort
 * orders are built from the same few helpers: GroupDecides separates directories from files first,
 * and CompareNames or CompareTimes settle what it leaves open.
 */
#include "core/types/io/relative_file_information.h"

#include "core/types/io/file_size.h"
#include "core/types/io/last_write_time.h"
#include "pal/text/string_utils.h"

#include <utility>

namespace Veltrane::Core::Types::IO {

namespace Detail {

// Defined here only, since the header needs just the forward declaration: a shared_ptr may point
// to an incomplete type, and its deleter is fixed where make_shared runs. Fields can therefore
// change without touching the header.
struct RelativeFileRecord {
    std::string path;
    std::int64_t size = 0;
    std::uint32_t permissions = 0;
    Pal::Time::UtcDateTime lastWriteTime;
    bool isDirectory = false;
    // Derived from path and isDirectory when the record is made, so it must never be set
    // independently of them.
    bool isParentDirectory = false;
};

} // namespace Detail

namespace {

using Record = Detail::RelativeFileRecord;

// A component, not a suffix: a folder named "a.." is an ordinary folder.
bool IsParentDirectoryPath(const std::string& path)
{
    // ".." and "a/.." match, while "a.." does not because the slash is part of the suffix. A
    // trailing slash, as in "a/../", does not match either.
    return path == ".." || Pal::StringUtils::EndsWith(path, "/..");
}

std::shared_ptr<const Record> MakeRecord(std::string&& path, std::int64_t size, std::uint32_t permissions,
                                         const Pal::Time::UtcDateTime& lastWriteTime, bool isDirectory)
{
    // Must come before the path is moved into the record, because the check takes the path as well
    // as the size.
    CheckFileSize(size, path);
    // Also has to read the path before the move below. A plain file whose path ends in ".." is not
    // marked, since both conditions are needed.
    const bool isParentDirectory = isDirectory && IsParentDirectoryPath(path);
    return std::make_shared<const Record>(
        Record{std::move(path), size, permissions, lastWriteTime, isDirectory, isParentDirectory});
}

// One record serves every default-constructed value, so creating many of them allocates only once,
// and two such values compare equal by pointer alone. The static is initialized on first use,
// which the language makes thread-safe.
const std::shared_ptr<const Record>& DefaultRecord()
{
    static const auto record = std::make_shared<const Record>();
    return record;
}

// Negative, zero or positive as a's path orders before, level with or after b's. Zero does not
// mean identical paths: "Readme" and "README" compare as 0.
int CompareNames(const RelativeFileInformation& a, const RelativeFileInformation& b)
{
    return Pal::StringUtils::CompareIgnoreCase(a.GetPath(), b.GetPath());
}

int CompareTimes(const RelativeFileInformation& a, const RelativeFileInformation& b)
{
    return CompareLastWriteTimes(a.GetLastWriteTime(), b.GetLastWriteTime());
}

// When exactly one of the two is a directory, sets `result` to whether a
// orders before b with directories (or, with directoriesFirst false, files)
// first, and returns true.
bool GroupDecides(const RelativeFileInformation& a, const RelativeFileInformation& b, bool directoriesFirst,
                  bool& result)
{
    // Two directories or two files leave `result` untouched, and the caller goes on to its own
    // criteria.
    if (a.IsDirectory() == b.IsDirectory())
        return false;
    // With a a file and b a directory, directoriesFirst true gives false (b goes first), and
    // directoriesFirst false gives true.
    result = a.IsDirectory() == directoriesFirst;
    return true;
}

} // namespace

RelativeFileInformation::RelativeFileInformation()
    : record_(DefaultRecord())
{
}

// Copies the path once and hands the copy to the rvalue overload, so the record is built in one
// place.
RelativeFileInformation::RelativeFileInformation(const std::string& path, bool isDirectory)
    : RelativeFileInformation(std::string(path), isDirectory)
{
}

RelativeFileInformation::RelativeFileInformation(std::string&& path, bool isDirectory)
    : record_(MakeRecord(std::move(path), 0, 0, Pal::Time::UtcDateTime(), isDirectory))
{
}

RelativeFileInformation::RelativeFileInformation(const std::string& path, std::int64_t size,
                                                 std::uint32_t permissions,
                                                 const Pal::Time::UtcDateTime& lastWriteTime, bool isDirectory)
    : RelativeFileInformation(std::string(path), size, permissions, lastWriteTime, isDirectory)
{
}

// The path's buffer ends up in the record without being copied. When the size check throws, no
// object comes into being.
RelativeFileInformation::RelativeFileInformation(std::string&& path, std::int64_t size, std::uint32_t permissions,
                                                 const Pal::Time::UtcDateTime& lastWriteTime, bool isDirectory)
    : record_(MakeRecord(std::move(path), size, permissions, lastWriteTime, isDirectory))
{
}

// The getters dereference without a null check because every constructor sets record_ and moving
// leaves it in place. The references returned here and by GetLastWriteTime point into the shared
// record, so they last as long as some value still holds it.
const std::string& RelativeFileInformation::GetPath() const { return record_->path; }
std::int64_t RelativeFileInformation::GetSize() const { return record_->size; }
std::uint32_t RelativeFileInformation::GetPermissions() const { return record_->permissions; }
const Pal::Time::UtcDateTime& RelativeFileInformation::GetLastWriteTime() const { return record_->lastWriteTime; }
bool RelativeFileInformation::IsDirectory() const { return record_->isDirectory; }
bool RelativeFileInformation::IsParentDirectory() const { return record_->isParentDirectory; }

bool operator==(const RelativeFileInformation& left, const RelativeFileInformation& right)
{
    // Copies of one value share a record, so they are equal without comparing any field.
    if (left.record_ == right.record_)
        return true;
    const auto& a = *left.record_;
    const auto& b = *right.record_;
    // isParentDirectory is left out because it follows from path and isDirectory, which are both
    // compared. A new independent field would have to be added here.
    return a.path == b.path && a.permissions == b.permissions && a.size == b.size &&
           CompareLastWriteTimes(a.lastWriteTime, b.lastWriteTime) == 0 && a.isDirectory == b.isDirectory;
}

bool RelativeFileInformation::OrderByName(const RelativeFileInformation& a, const RelativeFileInformation& b)
{
    bool result = false;
    if (GroupDecides(a, b, true, result))
        return result;
    if (a.GetPath() != b.GetPath())
        return CompareNames(a, b) < 0;
    // Reached only for byte-identical paths: of two entries "a.txt" with sizes 10 and 20, the one
    // with 10 goes first.
    if (a.GetSize() != b.GetSize())
        return a.GetSize() < b.GetSize();
    return CompareTimes(a, b) < 0;
}

bool RelativeFileInformation::OrderByNameDescending(const RelativeFileInformation& a,
                                                    const RelativeFileInformation& b)
{
    // Swapping the arguments reverses the grouping and the tie-breaks along with the names.
    // Negating the result instead would call equal entries ordered before each other, which
    // sorting does not allow.
    return OrderByName(b, a);
}

bool RelativeFileInformation::OrderByNameOnly(const RelativeFileInformation& a, const RelativeFileInformation& b)
{
    bool result = false;
    if (GroupDecides(a, b, true, result))
        return result;
    return CompareNames(a, b) < 0;
}

bool RelativeFileInformation::OrderByTime(const RelativeFileInformation& a, const RelativeFileInformation& b)
{
    bool result = false;
    if (GroupDecides(a, b, true, result))
        return result;
    const int times = CompareTimes(a, b);
    // Names are consulted only when the times tie, so an older "z" still goes before a newer "a".
    return times != 0 ? times < 0 : CompareNames(a, b) < 0;
}

bool RelativeFileInformation::OrderByTimeDescending(const RelativeFileInformation& a,
                                                    const RelativeFileInformation& b)
{
    bool result = false;
    if (GroupDecides(a, b, true, result))
        return result;
    const int times = CompareTimes(a, b);
    // Only the time comparison is turned round. Swapping the arguments of OrderByTime would also
    // put files first and list equal times from z to a.
    return times != 0 ? times > 0 : CompareNames(a, b) < 0;
}

bool RelativeFileInformation::OrderBySize(const RelativeFileInformation& a, const RelativeFileInformation& b)
{
    bool result = false;
    if (GroupDecides(a, b, true, result))
        return result;
    if (a.GetSize() != b.GetSize())
        return a.GetSize() < b.GetSize();
    return CompareNames(a, b) < 0;
}

bool RelativeFileInformation::OrderBySizeDescending(const RelativeFileInformation& a,
                                                    const RelativeFileInformation& b)
{
    bool result = false;
    // Passing false puts files ahead of directories, unlike the other orders that call
    // GroupDecides directly.
    if (GroupDecides(a, b, false, result))
        return result;
    // Sizes 30, 10 and 30 sort as 30, 30, 10, and the two equal ones then follow their names in
    // ascending order.
    if (a.GetSize() != b.GetSize())
        return a.GetSize() > b.GetSize();
    return CompareNames(a, b) < 0;
}

bool RelativeFileInformation::OrderByTimeOnly(const RelativeFileInformation& a, const RelativeFileInformation& b)
{
    // Entries with equal times are equivalent here, with no name to separate them, so their
    // relative order after a sort depends on whether the sort is stable.
    return CompareTimes(a, b) < 0;
}

bool RelativeFileInformation::OrderByTimeOnlyDescending(const RelativeFileInformation& a,
                                                        const RelativeFileInformation& b)
{
    return CompareTimes(a, b) > 0;
}

} // namespace Veltrane::Core::Types::IO
