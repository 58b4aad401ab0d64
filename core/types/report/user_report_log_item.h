/*
 * Holds one path entry of a user report together with its type and, where known, a size and a
 * count. It has no setters, and its equality is what lets whole records compare their item lists.
 */
#pragma once

#include <boost/optional.hpp>

#include <cstdint>
#include <string>

namespace Veltrane::Core::Types::Report {

// One path of a user report row.
class UserReportLogItem {
public:
    UserReportLogItem(std::string path, std::uint32_t type, const boost::optional<std::int64_t>& size,
                      const boost::optional<std::uint32_t>& count);

    const std::string& GetPath() const { return path_; }
    // Numbered by the server host's user report.
    std::uint32_t GetType() const { return type_; }
    // Empty means that no size was given, which is different from a size of 0.
    const boost::optional<std::int64_t>& GetSize() const { return size_; }
    const boost::optional<std::uint32_t>& GetCount() const { return count_; }

    // An empty size or count equals only another empty one, so an item without a size differs from
    // one of size 0.
    friend bool operator==(const UserReportLogItem& left, const UserReportLogItem& right)
    {
        return left.path_ == right.path_ && left.type_ == right.type_ && left.size_ == right.size_ &&
               left.count_ == right.count_;
    }
    friend bool operator!=(const UserReportLogItem& left, const UserReportLogItem& right) { return !(left == right); }

private:
    std::string path_;
    std::uint32_t type_;
    boost::optional<std::int64_t> size_;
    boost::optional<std::uint32_t> count_;
};

} // namespace Veltrane::Core::Types::Report
