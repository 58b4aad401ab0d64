#pragma once

#include <string>

// Comparisons of secrets (digests, identifiers, cookies) whose time does not
// depend on where the texts differ. Only the lengths may leak.
namespace Pal::Cryptography {

bool EqualsInConstantTime(const std::string& left, const std::string& right);
// ASCII letters compare without regard to case.
bool EqualsIgnoreCaseInConstantTime(const std::string& left, const std::string& right);

} // namespace Pal::Cryptography
