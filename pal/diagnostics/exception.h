#pragma once

#include <sstream>
#include <stdexcept>
#include <string>

namespace Pal {

// The one exception type of the system. Its text is the complete failure
// message, built by the failing site.
class RuntimeException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws a RuntimeException carrying exactly the stream's text.
[[noreturn]] void ThrowRuntimeException(const std::ostringstream& message);
// The same for a failure whose text is one fixed sentence.
[[noreturn]] void ThrowRuntimeException(const std::string& message);

// A message stream as every failure site builds it: bool values print as words.
inline std::ostringstream MessageStream()
{
    std::ostringstream stream;
    stream << std::boolalpha;
    return stream;
}

[[noreturn]] void ThrowNullPointer(const char* name);
[[noreturn]] void ThrowEmptyObject(const char* name);
[[noreturn]] void ThrowEmptyValue(const char* name);

template <typename T>
void ThrowIfNull(T* const& pointer, const char* name)
{
    if (pointer == nullptr)
        ThrowNullPointer(name);
}

inline void ThrowIfEmpty(const std::string& value, const char* name)
{
    if (value.empty())
        ThrowEmptyObject(name);
}

} // namespace Pal
