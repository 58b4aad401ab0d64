#pragma once

#include <exception>
#include <stdexcept>

namespace Veltrane::Applications::DornavellCopy {

// An argument, option or command error of the transfer client: the program
// prints its text on standard error and exits with 1.
class DornavellCopyException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Asks the program to print the usage text and exit with 1 (help, or an
// option the parser refused after printing its own message).
class DisplayUsageException : public std::exception {
public:
    const char* what() const noexcept override { return "Display the usage text."; }
};

} // namespace Veltrane::Applications::DornavellCopy
