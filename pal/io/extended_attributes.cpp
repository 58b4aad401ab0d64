/*
 * Thin layer over the Linux extended attribute calls; it keeps no state, and a refusal by the
 * system comes back as false or none.
 */
#include "pal/io/extended_attributes.h"

#include <sys/xattr.h>

#include <cerrno>

namespace Pal::IO::ExtendedAttributes {

bool Set(int descriptor, const std::string& name, const std::string& value)
{
    return ::fsetxattr(descriptor, name.c_str(), value.data(), value.size(), 0) == 0;
}

boost::optional<std::string> Get(int descriptor, const std::string& name)
{
    // The value may grow between asking its size and reading it: ask again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::fgetxattr(descriptor, name.c_str(), nullptr, 0);
        if (size < 0)
            return boost::none;
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t read = ::fgetxattr(descriptor, name.c_str(), value.data(), value.size());
        if (read >= 0) {
            // The value may also have shrunk in between: 10 bytes announced but 6 read leaves a
            // string of 6.
            value.resize(static_cast<std::size_t>(read));
            return value;
        }
        if (errno != ERANGE)
            return boost::none;
    }
    return boost::none;
}

bool Remove(int descriptor, const std::string& name)
{
    // ENODATA says the attribute was already missing, so a repeated removal succeeds.
    return ::fremovexattr(descriptor, name.c_str()) == 0 || errno == ENODATA;
}

} // namespace Pal::IO::ExtendedAttributes
