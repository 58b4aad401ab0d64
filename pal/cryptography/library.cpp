#include "pal/cryptography/library.h"

#include <openssl/crypto.h>

namespace Pal::Cryptography {

void Initialize()
{
    // OpenSSL 3 would set itself up on first use, on whatever thread that
    // happens; what it keeps for that thread is never released when the
    // thread ends first. Setting it up here puts that on the starting thread.
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG | OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
}

void Shutdown()
{
    // OPENSSL_cleanup() would make the library unusable for the rest of the
    // process, and OpenSSL 3 releases its global state at exit by itself.
}

} // namespace Pal::Cryptography
