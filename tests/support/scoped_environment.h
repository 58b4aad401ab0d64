#pragma once

#include <boost/optional.hpp>

#include <cstdlib>
#include <string>

namespace TestSupport {

// Sets (or, with boost::none, unsets) an environment variable for the scope
// and puts the old value back after.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const boost::optional<std::string>& value)
        : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = std::string(old);
        Apply(value);
    }
    ScopedEnvironment(const char* name, const char* value)
        : ScopedEnvironment(name, value != nullptr ? boost::make_optional(std::string(value)) : boost::none)
    {
    }
    ~ScopedEnvironment() { Apply(old_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void Apply(const boost::optional<std::string>& value)
    {
        if (value)
            ::setenv(name_.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

    std::string name_;
    boost::optional<std::string> old_;
};

} // namespace TestSupport
