#pragma once

#include "core/types/network/upload_download_limits.h"
#include "pal/time/date_time_offset.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <string>

namespace Veltrane::Applications::Rosterfeed {

// One account line of the account CSV file, its password already digested.
struct ExternalUserRecord {
    // 1-based, blank and comment lines counted.
    std::uint32_t lineNumber = 0;
    std::string userName;
    // Always set by the reader.
    boost::optional<Pal::Time::DateTimeOffset> expiry;
    bool isAdministrator = false;
    bool isReadOnly = false;
    bool isDisabled = false;
    Core::Types::Network::UploadDownloadLimits limits;
    // As written in the file; only non-administrators use it.
    std::string homeDirectory;
    // The "$S$" digest of user name and password; the password itself is
    // not kept.
    std::string passwordHash;
};

} // namespace Veltrane::Applications::Rosterfeed
