/*
 * Builds one path entry of a report, moving the path in and copying the optional size and count.
 */
#include "core/types/report/user_report_log_item.h"

#include <utility>

namespace Veltrane::Core::Types::Report {

UserReportLogItem::UserReportLogItem(std::string path, std::uint32_t type, const boost::optional<std::int64_t>& size,
                                     const boost::optional<std::uint32_t>& count)
    : path_(std::move(path))
    , type_(type)
    , size_(size)
    , count_(count)
{
}

} // namespace Veltrane::Core::Types::Report
