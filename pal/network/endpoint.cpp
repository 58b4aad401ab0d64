#include "pal/network/endpoint.h"

#include "pal/diagnostics/exception.h"

namespace Pal::Network {

Endpoint::Endpoint(const std::string& host, int port)
    : host_(host)
    , port_(port)
{
    if (port < 0) {
        auto message = Pal::MessageStream();
        message << "Port numbers cannot be negative.";
        Pal::ThrowRuntimeException(message);
    }
}

std::string Endpoint::ToString() const
{
    if (host_.empty())
        return std::string();
    return host_ + ":" + std::to_string(port_);
}

} // namespace Pal::Network
