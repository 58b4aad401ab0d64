/*
 * A purely abstract interface that separates callers from the code that talks to the server: the
 * questions about the login are const and may have no answer, while the calls that fetch or change
 * server data are non-const and return lists and records by value, so the caller owns what it
 * gets.
 */
#pragma once

#include "core/common/channel/overall_status.h"
#include "core/common/user/user_account_data.h"
#include "core/types/configuration/advanced_information_record.h"
#include "core/types/io/channel_type.h"
#include "core/types/io/mount_point_information.h"
#include "core/types/report/user_report_log_record.h"
#include "pal/time/date_time_base.h"

#include <boost/optional.hpp>

#include <string>
#include <vector>

namespace Veltrane::Engine {

// What the login allows, and the administration of the server: accounts,
// shares, connection preferences and the logs. Runs on the caller's thread,
// one operation of a client at a time.
class IRemoteAdministration {
public:
    virtual ~IRemoteAdministration() = default;

    // An empty optional is a third answer beside true and false, so test for a value before
    // reading it: a condition on the bare optional holds even when it contains false.
    virtual boost::optional<bool> IsAdministrator() const = 0;
    virtual boost::optional<bool> IsReadOnly() const = 0;
    virtual boost::optional<bool> IsLockedToHome() const = 0;
    virtual boost::optional<bool> CanGetOverallStatusOfAllSessions() const = 0;
    virtual boost::optional<bool> SupportsConnectionPreferences() const = 0;
    virtual std::vector<Core::Common::Channel::OverallStatus> GetOverallStatusOfAllSessions() = 0;
    virtual void SetMountPointInformation(const std::vector<Core::Types::IO::MountPointInformation>& mountPoints) = 0;
    virtual std::vector<Core::Types::IO::MountPointInformation> GetMountPointInformation() = 0;
    virtual Core::Types::Configuration::AdvancedInformationRecord GetAdvancedInformation() = 0;
    // Takes only the channel type, not the record that GetAdvancedInformation returns, so a
    // fetched record cannot be passed back whole; boost::none is distinct from every channel type.
    virtual void SetAdvancedInformation(const boost::optional<Core::Types::IO::ChannelType>& preferredChannelType) = 0;
    virtual void SetUserAccountData(const std::vector<Core::Common::User::UserAccountData>& accounts,
                                    bool replaceAll) = 0;
    virtual std::vector<Core::Common::User::UserAccountData> GetUserAccountData() = 0;
    // Both bounds are local times, so a UTC value needs converting first.
    virtual std::vector<Core::Types::Report::UserReportLogRecord> GetUserReportLogInformation(
        const Pal::Time::LocalDateTime& startDate, const Pal::Time::LocalDateTime& endDate) = 0;
    // The server's log text.
    virtual std::string GetServerLogInformation() = 0;
};

} // namespace Veltrane::Engine
