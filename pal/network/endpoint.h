#pragma once

#include <string>

namespace Pal::Network {

// A host text exactly as given (a name or a dotted IPv4 address; empty means
// no endpoint) and a port. The two ends of a TCP socket and a TLS stream.
class Endpoint {
public:
    Endpoint() = default;
    // Throws "Port numbers cannot be negative." for a negative port; 0 and
    // ports above 65535 are accepted.
    Endpoint(const std::string& host, int port);

    std::string GetHost() const { return host_; }
    int GetPort() const { return port_; }

    // "host:port", or the empty text when the host is empty.
    std::string ToString() const;

private:
    std::string host_;
    int port_ = 0;
};

} // namespace Pal::Network
