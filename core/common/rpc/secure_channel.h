#pragma once

#include "pal/network/ssl_stream.h"

#include <cstdint>
#include <string>

namespace Pal::Network {
class Socket;
}

// The TLS set-up of a control channel, with the socket options the channel
// needs. Every failure, argument checks included, is a
// Pal::Network::SslStreamException, so callers see any set-up failure as a
// failure of the stream.
namespace Veltrane::Core::Common::Rpc {

// Makes the client's TLS context ready (the server's pin, the trust store),
// then connects to the host (5-second connect time-out), sets the receive
// time-out and TCP no-delay, and runs the client handshake, which verifies
// or pins the server's certificate.
Pal::Network::SslStream ConnectClientSslStream(const std::string& host, std::int32_t port,
                                               std::int64_t receiveTimeoutMilliseconds);

// Server handshakes on an accepted socket, which the stream takes over. The
// certificate and RSA private key come from PEM files ("Invalid certificate
// file path." / "Invalid key file path." unless they are regular files) or
// from PEM text ("Invalid certificate string." / "Invalid key string." when
// the text neither begins with its begin line nor ends with its end line).
Pal::Network::SslStream OpenServerSslStreamFromFiles(Pal::Network::Socket&& socket, const std::string& certificatePath,
                                                     const std::string& keyPath,
                                                     std::int64_t receiveTimeoutMilliseconds);
Pal::Network::SslStream OpenServerSslStreamFromPem(Pal::Network::Socket&& socket, const std::string& certificatePem,
                                                   const std::string& keyPem,
                                                   std::int64_t receiveTimeoutMilliseconds);

// Fails with "Must supply a TCP socket." for a socket of another protocol.
void PrepareTcpSocketForSsl(Pal::Network::Socket& socket);

} // namespace Veltrane::Core::Common::Rpc
