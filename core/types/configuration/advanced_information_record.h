#pragma once

#include "core/types/configuration/connection_configuration.h"

#include <boost/optional.hpp>

#include <memory>

namespace Veltrane::Core::Types::Configuration {

// What an administrator reads and sets with the advanced-information
// requests: today the server's connection preferences. Movable, not
// copyable; a moved-from record reads as one without preference.
class AdvancedInformationRecord {
public:
    AdvancedInformationRecord();
    explicit AdvancedInformationRecord(const boost::optional<IO::ChannelType>& preferredChannelType);
    AdvancedInformationRecord(AdvancedInformationRecord&& other) noexcept;
    AdvancedInformationRecord& operator=(AdvancedInformationRecord&& other) noexcept;
    ~AdvancedInformationRecord();
    AdvancedInformationRecord(const AdvancedInformationRecord&) = delete;
    AdvancedInformationRecord& operator=(const AdvancedInformationRecord&) = delete;

    boost::optional<IO::ChannelType> GetPreferredChannelType() const;
    // The whole connection configuration (the default one when moved from).
    ConnectionConfiguration GetConnectionConfiguration() const;

private:
    std::unique_ptr<ConnectionConfiguration> record_;
};

} // namespace Veltrane::Core::Types::Configuration
