#pragma once

#include "pal/threading/annotated_mutex.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <map>
#include <string>

namespace Veltrane::Core::Server {

// The UDP data port of each server address: the first address asked for
// gets 5001, each new one the next port, and an address keeps its port for
// the allocator's life. Safe for concurrent calls.
class UdpPortAllocator {
public:
    static constexpr std::int32_t FirstPort = 5001;

    std::int32_t GetPortForAddress(const std::string& address);

private:
    Pal::Threading::Mutex mutex_;
    std::map<std::string, std::int32_t> ports_ GUARDED_BY(mutex_);
    boost::optional<std::int32_t> lastPort_ GUARDED_BY(mutex_);
};

} // namespace Veltrane::Core::Server
