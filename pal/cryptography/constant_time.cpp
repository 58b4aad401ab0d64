#include "pal/cryptography/constant_time.h"

#include <openssl/crypto.h>

namespace Pal::Cryptography {

namespace {

// Lower-cases an ASCII letter without a data-dependent branch.
unsigned int FoldCase(unsigned char c)
{
    const unsigned int value = c;
    // 1 unless 'A' <= c <= 'Z': either difference then wraps to a huge value.
    const unsigned int notUpper = ((value - 'A') | ('Z' - value)) >> 31;
    return value | ((notUpper ^ 1u) << 5);
}

} // namespace

bool EqualsInConstantTime(const std::string& left, const std::string& right)
{
    if (left.size() != right.size())
        return false;
    return CRYPTO_memcmp(left.data(), right.data(), left.size()) == 0;
}

bool EqualsIgnoreCaseInConstantTime(const std::string& left, const std::string& right)
{
    if (left.size() != right.size())
        return false;
    unsigned int difference = 0;
    for (std::size_t i = 0; i < left.size(); ++i)
        difference |= FoldCase(static_cast<unsigned char>(left[i])) ^
                      FoldCase(static_cast<unsigned char>(right[i]));
    return difference == 0;
}

} // namespace Pal::Cryptography
