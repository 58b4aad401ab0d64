#pragma once

#include "pal/diagnostics/exception.h"

#include <string>

namespace Veltrane::Core::Types::IO {

// A part file that a running transfer is writing: no other transfer
// writes, resumes from or renames it, and the one that meets it fails at
// once, naming the file.
class PartFileInUseException : public Pal::RuntimeException {
public:
    using Pal::RuntimeException::RuntimeException;
};

// Throws PartFileInUseException with the quoted path (as a trace shows a
// peer's text) and " is being received by another transfer".
[[noreturn]] void ThrowPartFileInUse(const std::string& shownPath);

// Whether a failure text is that message: a server answers it as the text
// of its refusal, and the client raises it again as the exception.
bool IsPartFileInUseText(const std::string& text);

} // namespace Veltrane::Core::Types::IO
