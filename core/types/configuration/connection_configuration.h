#pragma once

#include "core/types/io/channel_type.h"

#include <boost/optional.hpp>

namespace Veltrane::Core::Types::Configuration {

// The connection preferences a server offers its clients.
class ConnectionConfiguration {
public:
    // No preference.
    ConnectionConfiguration() = default;
    explicit ConnectionConfiguration(const boost::optional<IO::ChannelType>& preferredChannelType)
        : preferredChannelType_(preferredChannelType)
    {
    }

    // The data-channel kind clients use unless the user chooses one.
    const boost::optional<IO::ChannelType>& GetPreferredChannelType() const { return preferredChannelType_; }

    friend bool operator==(const ConnectionConfiguration& left, const ConnectionConfiguration& right)
    {
        return left.preferredChannelType_ == right.preferredChannelType_;
    }
    friend bool operator!=(const ConnectionConfiguration& left, const ConnectionConfiguration& right)
    {
        return !(left == right);
    }

private:
    boost::optional<IO::ChannelType> preferredChannelType_;
};

} // namespace Veltrane::Core::Types::Configuration
