#pragma once

#include <cstddef>
#include <string>

// Text that came from a peer (a document, a name, a path), made fit to
// stand in a failure text or a trace: bounded in length, and on one line.
namespace Pal::PeerText {

// The most bytes of one peer text that a failure or a trace quotes.
constexpr std::size_t MostQuotedBytes = 256;

// The text itself when it has at most 256 bytes; else its first 256 bytes
// (fewer where the cut would split a UTF-8 character), then
// "... (cut from N bytes)". Secrets are masked before the cut, so that a
// cut never shows what the mask would have hidden.
std::string Cut(const std::string& text);

// Control bytes (below 0x20, and 0x7F) written as "\xHH" and a backslash as
// "\\": the text stays on one line, sends nothing to a terminal, and an
// escape can be told from a backslash the peer sent.
std::string Escape(const std::string& text);
// Only the control bytes written as "\xHH": for a whole trace line whose
// peer parts are escaped already, so that their escapes stay as they are.
std::string EscapeControlBytes(const std::string& text);
// Escape(Cut(text)): a peer's text as a trace quotes it.
std::string ForTrace(const std::string& text);

// Whether the text holds a control byte, NUL included.
bool HasControlBytes(const std::string& text);

} // namespace Pal::PeerText
