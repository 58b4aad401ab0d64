#pragma once

#include <string>

// The stored form of passwords: "$M$" and the upper-case hex MD5 of user
// name and password (algorithm 0), or "$S$" and the upper-case hex SHA-256
// of the digest prefix, user name and password (algorithm 2). The prefix is
// read from VELTRANE_DIGEST_PREFIX and defaults to the built-in value; every
// component that makes or checks digests must see the same one.
namespace Pal::Cryptography {

std::string PasswordDigest(const std::string& userName, const std::string& password, int algorithm);

// Whether the stored digest is the one for this user name and password. The
// hex digits compare without regard to case, in constant time. A stored
// text that is no digest fails; a wrong password gives false.
bool VerifyPasswordDigest(const std::string& userName, const std::string& password, const std::string& storedDigest);

// The prefix the "$S$" form uses now.
std::string PasswordDigestPrefix();

} // namespace Pal::Cryptography
