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

// A name already in the store (put there by other means) that the store
// cannot give back: a download that holds it is refused before anything is
// sent, and the client hears which entry by the refusal's text.
class UnsendableNameException : public Pal::RuntimeException {
public:
    using Pal::RuntimeException::RuntimeException;
};

// Whether the last name of the path can go out as listings show names:
// valid UTF-8 without control characters, '"', '<', '>' or '|'. Throws
// UnsendableNameException "Cannot send " with the quoted path (as
// ShownPath gives it) and the reason.
void CheckSendableName(const std::string& relativePath);

// Whether a failure text is that refusal: a server answers it as the text
// of its refusal, and the client raises it again as the exception.
bool IsUnsendableNameText(const std::string& text);

// An entry of a share that the server may not read (a folder it cannot
// open, a file it cannot open for reading): a listing of it, and a
// download that holds it, are refused before anything is sent, and the
// client hears which entry by the refusal's text, as it hears of a name
// the server cannot send.
class UnreadableEntryException : public Pal::RuntimeException {
public:
    using Pal::RuntimeException::RuntimeException;
};

// "Cannot read folder " (or "file ") with the quoted path (as ShownPath
// gives it), " on the server: " and the system's reason.
UnreadableEntryException UnreadableEntry(const std::string& path, bool folder, const std::string& reason);
// Whether a failure text is that refusal.
bool IsUnreadableEntryText(const std::string& text);

// A path as a failure or a trace shows it: as it is when it is plain text,
// else with its bytes escaped ("\xHH"), so that no message carries what is
// not text; cut to its first 256 bytes.
std::string ShownPath(const std::string& path);

} // namespace Veltrane::Core::Types::IO
