/*
 * Makes and checks the stored password texts. PasswordDigest builds the marker and hex digits for
 * a given algorithm, and VerifyPasswordDigest reads the algorithm from the stored marker, builds
 * the text anew and compares the two.
 */
#include "pal/cryptography/password_digest.h"

#include "pal/cryptography/constant_time.h"
#include "pal/cryptography/digest.h"
#include "pal/diagnostics/exception.h"
#include "pal/system/system_info.h"
#include "pal/text/text_encoding.h"

namespace Pal::Cryptography {

namespace {

const char* const defaultPrefix = "Qz7!kLm2#Rb9vWx4T";
const char* const prefixVariable = "VELTRANE_DIGEST_PREFIX";

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

std::string PasswordDigestPrefix()
{
    std::string prefix;
    // Read on each call, not cached; a variable that is set but empty counts as unset.
    if (System::Environment::TryGetVariable(prefixVariable, prefix) && !prefix.empty())
        return prefix;
    return defaultPrefix;
}

std::string PasswordDigest(const std::string& userName, const std::string& password, int algorithm)
{
    // An empty user name throws, while an empty password is hashed like any other.
    ThrowIfEmpty(userName, "username");
    switch (algorithm) {
    case 0:
        return "$M$" + Encoding::HexEncode(MD5::Compute(userName + password));
    case 2:
        return "$S$" + Encoding::HexEncode(SHA2::Compute(PasswordDigestPrefix() + userName + password));
    default: {
        auto message = MessageStream();
        message << "Unexpected";
        ThrowRuntimeException(message);
    }
    }
}

bool VerifyPasswordDigest(const std::string& userName, const std::string& password, const std::string& storedDigest)
{
    // The size test comes first, so the three indexed characters exist.
    if (storedDigest.size() < 3 || storedDigest[0] != '$' || !IsAsciiLetter(storedDigest[1]) ||
        storedDigest[2] != '$') {
        // The stored text is a secret: say what is wrong without showing it.
        auto message = MessageStream();
        message << "Bad hash string: (" << storedDigest.size() << " characters, not shown)";
        ThrowRuntimeException(message);
    }
    int algorithm = 0;
    // The marker letter is matched by case here, so "$m$" is refused although the comparison below
    // ignores case.
    switch (storedDigest[1]) {
    case 'M':
        algorithm = 0;
        break;
    case 'S':
        algorithm = 2;
        break;
    default: {
        auto message = MessageStream();
        message << "Unsupported hash algorithm '" << storedDigest[1] << "'";
        ThrowRuntimeException(message);
    }
    }
    // Compares marker and digits together: 35 characters for "$M$" and 67 for "$S$". A stored text
    // of another length gives false.
    return EqualsIgnoreCaseInConstantTime(storedDigest, PasswordDigest(userName, password, algorithm));
}

} // namespace Pal::Cryptography
