#pragma once

#include "pal/diagnostics/exception.h"

#include <string>

namespace Pal::Network {

// A failure of a TLS stream. The control channel treats one from a read or
// a write as the loss of the channel.
class SslStreamException : public Pal::RuntimeException {
public:
    using Pal::RuntimeException::RuntimeException;
};

// The refusal of a server whose certificate differs from the one pinned for
// it on first use: the one failure of a connection that a user must be able
// to tell from a fault, so it names the server and the file that holds the
// pin.
class ServerCertificateChangedException : public SslStreamException {
public:
    ServerCertificateChangedException(const std::string& host, int port, const std::string& pinFile)
        : SslStreamException("The certificate of server " + host + ":" + std::to_string(port) +
                             " differs from the one first seen; the connection is refused. The certificate first "
                             "seen is pinned in the file " +
                             pinFile + ".")
        , host_(host), port_(port), pinFile_(pinFile)
    {
    }

    const std::string& GetHost() const { return host_; }
    int GetPort() const { return port_; }
    const std::string& GetPinFile() const { return pinFile_; }

private:
    std::string host_;
    int port_;
    std::string pinFile_;
};

} // namespace Pal::Network
