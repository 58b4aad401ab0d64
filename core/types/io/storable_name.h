#pragma once

#include "pal/diagnostics/exception.h"

#include <string>

namespace Veltrane::Core::Types::IO {

// A name the server would store but could not give back: refused by the
// server before anything is written, and by the client before it sends.
class UnstorableNameException : public Pal::RuntimeException {
public:
    using Pal::RuntimeException::RuntimeException;
};

// The one rule for the names a request gives to what it stores (an
// uploaded file or folder, a new folder, a rename's new name), so that the
// store can always list and send them again and receive them as part
// files:
// - the path is a valid relative path (Pal::IO::Path::ValidateRelativePath);
// - every name is valid UTF-8 and holds none of the characters listings
//   refuse (Pal::IO::Path::FindNameFault), and does not end in the
//   part-file suffix, since transfers never send such names;
// - every name has at most 255 bytes, and the last one room for the
//   part-file suffix within them, whether it names a file or a folder.
// Empty and "." components are no names. Throws UnstorableNameException
// "Cannot store " with the quoted path (bytes that are no text as "\xHH")
// and the reason.
void CheckStorableName(const std::string& relativePath);

} // namespace Veltrane::Core::Types::IO
