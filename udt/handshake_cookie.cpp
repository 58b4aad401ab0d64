/*
 * Derives the cookie from its inputs alone and stores nothing, so the same secret, address and
 * minute give the same cookie again.
 */
#include "udt/handshake_cookie.h"

#include "pal/cryptography/digest.h"
#include "udt/address.h"

#include <netdb.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace Udt {

std::uint32_t MakeHandshakeCookie(const std::uint8_t* secret, std::size_t secretLength, const sockaddr* address,
    int ipVersion, std::int64_t minute)
{
    char host[1025] = {};
    char port[32] = {};
    ::getnameinfo(address, static_cast<socklen_t>(UdtAddress::Length(ipVersion)), host, sizeof(host), port,
        sizeof(port), NI_NUMERICHOST | NI_NUMERICSERV);
    std::string text;
    char digits[3];
    for (std::size_t i = 0; i < secretLength; ++i) {
        // Two digits for each byte, so 10 becomes "0a"; the third char holds the terminating null.
        std::snprintf(digits, sizeof(digits), "%02x", secret[i]);
        text += digits;
    }
    text = text + ":" + host + ":" + port + ":" + std::to_string(minute);
    const std::vector<std::uint8_t> digest = Pal::Cryptography::MD5::Compute(text);
    std::uint32_t cookie = 0;
    // Takes the digest's first four bytes in host order.
    std::memcpy(&cookie, digest.data(), sizeof(cookie));
    return cookie;
}

} // namespace Udt
