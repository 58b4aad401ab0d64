#include "pal/cryptography/library.h"

namespace Pal::Cryptography {

void Initialize()
{
}

void Shutdown()
{
    // OPENSSL_cleanup() would make the library unusable for the rest of the
    // process, and OpenSSL 3 releases its global state at exit by itself.
}

} // namespace Pal::Cryptography
