/*
 * Builds the failure texts and throws them as RuntimeException. The three named helpers put the
 * caller's name for the offending value after a fixed phrase and pass the stream to the first
 * overload, so callers catch one type throughout.
 */
#include "pal/diagnostics/exception.h"

namespace Pal {

void ThrowRuntimeException(const std::ostringstream& message)
{
    throw RuntimeException(message.str());
}

void ThrowRuntimeException(const std::string& message)
{
    throw RuntimeException(message);
}

void ThrowNullPointer(const char* name)
{
    auto message = MessageStream();
    message << "Null pointer: " << name;
    ThrowRuntimeException(message);
}

void ThrowEmptyObject(const char* name)
{
    auto message = MessageStream();
    message << "Object is not expected to be empty: " << name;
    ThrowRuntimeException(message);
}

void ThrowEmptyValue(const char* name)
{
    auto message = MessageStream();
    message << "Value is not expected to be empty: " << name;
    ThrowRuntimeException(message);
}

} // namespace Pal
