#pragma once

#include <cstdint>
#include <stdexcept>

namespace Veltrane::Core::Types::Exceptions {

// An error the user caused and can correct. Each code has one fixed English
// sentence; programs show it unchanged and tell it apart from other failures
// by its type.
class UserException : public std::runtime_error {
public:
    // Codes without a sentence read "Unknown error" and keep their number.
    explicit UserException(std::int32_t code);

    std::int32_t GetCode() const { return code_; }

private:
    std::int32_t code_;
};

// The sentence of a code, "Unknown error" for a code without one.
const char* UserErrorMessage(std::int32_t code);

[[noreturn]] void ThrowUserException(std::int32_t code);

} // namespace Veltrane::Core::Types::Exceptions
