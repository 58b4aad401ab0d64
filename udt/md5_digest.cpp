/*
 * Hashes a C string in one OpenSSL call and throws unless that call succeeds and reports exactly
 * 16 bytes.
 */
#include "udt/md5_digest.h"

#include "udt/exception.h"

#include <openssl/evp.h>

#include <cstring>

namespace Udt {

namespace Md5Digest {

void Compute(const char* text, std::uint8_t digest[16])
{
    unsigned int length = 0;
    if (EVP_Digest(text, std::strlen(text), digest, &length, EVP_md5(), nullptr) != 1 || length != 16)
        throw UdtException(3, 0, 0);
}

} // namespace Md5Digest

} // namespace Udt
