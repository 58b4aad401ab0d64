/*
 * Holds a host text and a port, checking only the port's sign, and joins the two as text such as
 * "localhost:80".
 */
#include "pal/network/endpoint.h"

#include "pal/diagnostics/exception.h"

namespace Pal::Network {

Endpoint::Endpoint(const std::string& host, int port)
    : host_(host)
    , port_(port)
{
    if (port < 0)
        Pal::ThrowRuntimeException("Port numbers cannot be negative.");
}

std::string Endpoint::ToString() const
{
    if (host_.empty())
        return std::string();
    return host_ + ":" + std::to_string(port_);
}

} // namespace Pal::Network
