#pragma once

#include <cstdint>

namespace Veltrane::Core::Types::Configuration {

// The kind of client that logs in, sent as `clientType`. Peers may send
// other numbers; they are kept as they are.
enum class ClientType : std::int32_t {
    AccountImport = 0,  // also what a client that sends none counts as
    TransferClient = 1,
    Administrative = 3, // an administrative session: only administrators
};

inline std::int32_t ToNumber(ClientType type) { return static_cast<std::int32_t>(type); }

} // namespace Veltrane::Core::Types::Configuration
