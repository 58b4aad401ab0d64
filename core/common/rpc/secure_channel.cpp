#include "core/common/rpc/secure_channel.h"

#include "pal/diagnostics/exception.h"
#include "pal/io/file_system.h"
#include "pal/network/socket.h"
#include "pal/text/string_utils.h"

#include <boost/filesystem/path.hpp>

#include <exception>
#include <utility>

namespace Veltrane::Core::Common::Rpc {

namespace {

constexpr std::int64_t ConnectTimeoutSeconds = 5;

const char* const CertificateBegin = "-----BEGIN CERTIFICATE-----";
const char* const CertificateEnd = "-----END CERTIFICATE-----";
// The platform reads RSA keys in both the PKCS #1 and the PKCS #8 form.
const char* const RsaKeyBegin = "-----BEGIN RSA PRIVATE KEY-----";
const char* const RsaKeyEnd = "-----END RSA PRIVATE KEY-----";
const char* const Pkcs8KeyBegin = "-----BEGIN PRIVATE KEY-----";
const char* const Pkcs8KeyEnd = "-----END PRIVATE KEY-----";

// A first filter only: text that passes and is still no valid PEM fails in
// the handshake set-up.
bool HasMarker(const std::string& text, const char* begin, const char* end)
{
    return Pal::StringUtils::StartsWith(text, begin) || Pal::StringUtils::EndsWith(text, end);
}

void SetControlChannelOptions(Pal::Network::Socket& socket, std::int64_t receiveTimeoutMilliseconds)
{
    PrepareTcpSocketForSsl(socket);
    socket.SetReceiveTimeout(receiveTimeoutMilliseconds);
    socket.SetNoDelay(true);
}

// Runs the set-up and reports any failure as a failure of the stream.
template <typename SetUp>
Pal::Network::SslStream AsStreamFailure(SetUp&& setUp)
{
    try {
        return std::forward<SetUp>(setUp)();
    } catch (const Pal::Network::SslStreamException&) {
        throw;
    } catch (const std::exception& e) {
        throw Pal::Network::SslStreamException(e.what());
    }
}

} // namespace

void PrepareTcpSocketForSsl(Pal::Network::Socket& socket)
{
    if (socket.GetProtocol() != Pal::Network::SocketProtocol::Tcp)
        Pal::ThrowRuntimeException("Must supply a TCP socket.");
}

Pal::Network::SslStream ConnectClientSslStream(const std::string& host, std::int32_t port,
                                               std::int64_t receiveTimeoutMilliseconds)
{
    return AsStreamFailure([&] {
        if (host.empty())
            Pal::ThrowRuntimeException("Must specify a hostname.");
        if (port < 1)
            Pal::ThrowRuntimeException("Port value cannot be negative.");
        // Ready before the connection exists: the server keeps only a few
        // places for connections that have not identified themselves yet.
        Pal::Network::SslClientContext context = Pal::Network::SslClientContext::ForServer(host, port);
        Pal::Network::Socket socket;
        socket.SetProtocol(Pal::Network::SocketProtocol::Tcp);
        socket.Connect(host, port, ConnectTimeoutSeconds);
        SetControlChannelOptions(socket, receiveTimeoutMilliseconds);
        return Pal::Network::SslStream::ConnectClient(std::move(socket), std::move(context));
    });
}

Pal::Network::SslStream OpenServerSslStreamFromFiles(Pal::Network::Socket&& socket, const std::string& certificatePath,
                                                     const std::string& keyPath,
                                                     std::int64_t receiveTimeoutMilliseconds)
{
    return AsStreamFailure([&] {
        PrepareTcpSocketForSsl(socket);
        if (!Pal::IO::FileSystem::IsFile(certificatePath))
            Pal::ThrowRuntimeException("Invalid certificate file path.");
        if (!Pal::IO::FileSystem::IsFile(keyPath))
            Pal::ThrowRuntimeException("Invalid key file path.");
        SetControlChannelOptions(socket, receiveTimeoutMilliseconds);
        return Pal::Network::SslStream::AcceptServer(std::move(socket), boost::filesystem::path(certificatePath),
                                                     boost::filesystem::path(keyPath));
    });
}

Pal::Network::SslStream OpenServerSslStreamFromPem(Pal::Network::Socket&& socket, const std::string& certificatePem,
                                                   const std::string& keyPem,
                                                   std::int64_t receiveTimeoutMilliseconds)
{
    return AsStreamFailure([&] {
        PrepareTcpSocketForSsl(socket);
        if (!HasMarker(certificatePem, CertificateBegin, CertificateEnd))
            Pal::ThrowRuntimeException("Invalid certificate string.");
        if (!HasMarker(keyPem, RsaKeyBegin, RsaKeyEnd) && !HasMarker(keyPem, Pkcs8KeyBegin, Pkcs8KeyEnd))
            Pal::ThrowRuntimeException("Invalid key string.");
        SetControlChannelOptions(socket, receiveTimeoutMilliseconds);
        return Pal::Network::SslStream::AcceptServer(std::move(socket), certificatePem, keyPem);
    });
}

} // namespace Veltrane::Core::Common::Rpc
