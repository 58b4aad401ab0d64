#include "pal/network/openssl_library.h"

#include "pal/diagnostics/exception.h"

#include <openssl/ssl.h>

namespace Pal::Network {

void InitializeOpenSsl()
{
    // OpenSSL 3 locks for itself: there is no lock table and no thread-id
    // callback to install any more.
    if (OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) != 1)
        Pal::ThrowRuntimeException("Cannot initialize the TLS library.");
}

void ShutdownOpenSsl()
{
    // Nothing to remove: no callbacks or lock table were installed, and the
    // library's global state must survive for a later start.
}

} // namespace Pal::Network
