#pragma once

#include "pal/network/ssl_stream.h"

#include <string>

namespace Pal::Network {
class Socket;
}

// Where the server finds its TLS certificate and key, and the server side
// of a control connection's TLS.
namespace Veltrane::Core::Server {

// The machine-wide application data folder, "Qov/Veltrane" in the
// system's machine-wide data folder; neither checked nor created.
std::string GetApplicationDataFolder();
// That folder's "veltrane.crt" when it is a regular file, else the bare
// name "veltrane.crt".
std::string GetDefaultServerCertificatePath();
// The same for "veltrane.key".
std::string GetDefaultServerKeyPath();

// The receive time-out a control connection keeps for its whole life.
constexpr std::int64_t ControlReceiveTimeoutMilliseconds = 60000;

// The server's TLS over an accepted control connection, which the stream
// takes over: from the two files when both are regular files, else from
// the host's fallback PEM texts. The socket gets the 60-second receive
// time-out and TCP no-delay.
Pal::Network::SslStream CreateServerTlsStream(Pal::Network::Socket&& socket, const std::string& fallbackCertificatePem,
                                              const std::string& fallbackKeyPem);

} // namespace Veltrane::Core::Server
