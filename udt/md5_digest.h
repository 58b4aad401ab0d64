#pragma once

#include <cstdint>

namespace Udt {

namespace Md5Digest {

// The MD5 digest of the text's bytes up to its terminating zero.
void Compute(const char* text, std::uint8_t digest[16]);

} // namespace Md5Digest

} // namespace Udt
