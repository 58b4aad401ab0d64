#pragma once

#include "core/server/server_configuration_callback.h"
#include "core/types/io/channel_type.h"
#include "core/types/network/bandwidth_bits_per_second.h"

#include <boost/optional.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Veltrane::Applications::ServerHost {

// The server's settings, kept as "name = value" lines in the state folder's
// settings file; "#" starts a comment line.
struct ServerSettings {
    std::int32_t controlPort = 0; // control_port: 0 is 30303
    std::int32_t dataPort = 0;    // data_port, TCP: 0 is 30304
    // listen, one line each: dotted IPv4 addresses; none is every interface.
    std::vector<std::string> listenAddresses;
    // upload_maximum, download_maximum: bits per second, 0 for none.
    boost::optional<Core::Types::Network::BandwidthBitsPerSecond> uploadMaximum;
    boost::optional<Core::Types::Network::BandwidthBitsPerSecond> downloadMaximum;
    bool transferReport = true; // transfer_report: on or off
    // file_creation_mask: octal up to 0777; empty leaves the process's own.
    boost::optional<std::uint32_t> fileCreationMask;
    // preferred_channel_type: tcp, udp or none.
    boost::optional<Core::Types::IO::ChannelType> preferredChannelType;
    // storage: the absolute folder that every share must lie in.
    std::string storage;
    // document_budget: the bytes that the request documents of every
    // session together may hold while they are read and handled, 1 or more.
    std::size_t documentBudget = Core::Server::DefaultDocumentMemoryBudget;
    // sessions_per_user: the most sessions one user may hold, 1 or more.
    std::size_t sessionsPerUser = Core::Server::DefaultSessionsPerUser;
};

std::string FormatServerSettings(const ServerSettings& settings);
// Failures name the origin (the file) and the line: an unknown name, a
// value out of range, a name given twice, a missing storage folder.
ServerSettings ParseServerSettings(const std::string& text, const std::string& origin);

ServerSettings ReadServerSettings(const std::string& path);
// Replaced atomically.
void WriteServerSettings(const ServerSettings& settings, const std::string& path);

// Four decimal numbers of 0 to 255 joined by dots.
bool IsDottedIPv4Address(const std::string& text);

} // namespace Veltrane::Applications::ServerHost
