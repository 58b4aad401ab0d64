/*
 * Resolves the certificate and key paths and turns an accepted socket into a server-side TLS
 * stream. Each path is looked up separately with the same helper, and the stream factory then
 * tests both results before it chooses between files and PEM texts.
 */
#include "core/server/server_tls.h"

#include "core/common/rpc/secure_channel.h"
#include "pal/io/file_system.h"
#include "pal/io/path.h"
#include "pal/network/socket.h"

#include <utility>

namespace Veltrane::Core::Server {

namespace {

std::string DefaultFilePath(const std::string& name)
{
    const std::string path = Pal::IO::Path::Combine(GetApplicationDataFolder(), name);
    // The bare name is relative, so it resolves against the process's working directory. It is
    // returned without a check that it exists.
    return Pal::IO::FileSystem::IsFile(path) ? path : name;
}

} // namespace

std::string GetApplicationDataFolder()
{
    return Pal::IO::Path::GetMachineApplicationDataPath("Qov", "Veltrane");
}

std::string GetDefaultServerCertificatePath()
{
    return DefaultFilePath("veltrane.crt");
}

std::string GetDefaultServerKeyPath()
{
    return DefaultFilePath("veltrane.key");
}

Pal::Network::SslStream CreateServerTlsStream(Pal::Network::Socket&& socket, const std::string& fallbackCertificatePem,
                                              const std::string& fallbackKeyPem)
{
    // A peer that stops reading cannot hold a write, and with it the
    // session's stop, for longer than it may stay silent.
    socket.SetSendTimeout(ControlReceiveTimeoutMilliseconds);
    const std::string certificatePath = GetDefaultServerCertificatePath();
    const std::string keyPath = GetDefaultServerKeyPath();
    // Tested again because a path getter returns a name even when no file exists. With a
    // certificate but no key, both come from the PEM texts.
    if (Pal::IO::FileSystem::IsFile(certificatePath) && Pal::IO::FileSystem::IsFile(keyPath))
        return Common::Rpc::OpenServerSslStreamFromFiles(std::move(socket), certificatePath, keyPath,
                                                         ControlReceiveTimeoutMilliseconds);
    return Common::Rpc::OpenServerSslStreamFromPem(std::move(socket), fallbackCertificatePem, fallbackKeyPem,
                                                   ControlReceiveTimeoutMilliseconds);
}

} // namespace Veltrane::Core::Server
