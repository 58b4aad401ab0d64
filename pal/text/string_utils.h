#pragma once

#include <string>
#include <vector>

// Helpers over byte strings. No encoding is assumed: UTF-8 passes through
// unchanged, and case rules touch only the ASCII letters.
namespace Pal::StringUtils {

// The whitespace these helpers strip: blank, carriage return, tab, line feed.
// Vertical tab and form feed are not part of it.
const std::string& WhitespaceCharacters();

// Cuts at every character of the delimiter set and trims each piece. Empty
// pieces between delimiters stay; a delimiter that is the very last byte
// adds no trailing piece; an empty text gives no piece.
std::vector<std::string> Split(const std::string& text, const std::string& delimiters);
std::string Join(const std::vector<std::string>& parts, const std::string& separator);

// Copying forms take const and temporary texts; the lvalue form works in place.
std::string Trim(const std::string& text);
std::string Trim(std::string&& text);
void Trim(std::string& text);
void TrimStart(std::string& text);
void TrimEnd(std::string& text);

std::string RemoveWhitespace(const std::string& text);
std::string RemoveWhitespace(std::string&& text);
void RemoveWhitespace(std::string& text);

std::string ToLower(const std::string& text);
std::string ToLower(std::string&& text);
std::string ToUpper(const std::string& text);
std::string ToUpper(std::string&& text);

// An empty prefix or suffix matches every text.
bool StartsWith(const std::string& text, const std::string& prefix);
bool StartsWith(const std::string& text, char first);
bool EndsWith(const std::string& text, const std::string& suffix);
bool EndsWith(const std::string& text, char last);

// Left to right; inserted text is never searched again, so replacing "a" by
// "aa" ends.
std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to);

// "1" or "0".
const std::string& BoolToString(bool value);
// True exactly for "true" and "1".
bool StringToBool(const std::string& text);

// Copies at most destinationSize - 1 characters and always terminates;
// the rest of the buffer is zero-filled. Throws before writing anything
// when an argument is unusable.
void SafeCopy(const char* source, char* destination, int destinationSize);

// Fixed-point text in the C locale with `precision` digits after the point.
std::string FormatFloat(float value, int precision);
std::string FormatFloat(double value, int precision);

// A null pointer gives the empty text.
std::string FromCString(const char* text);

bool Equals(const std::string& left, const std::string& right);
// Unsigned byte order of the common prefix, then the shorter text first:
// negative, 0 or positive.
int Compare(const std::string& left, const std::string& right);

// ASCII case-insensitive, as strcasecmp in the POSIX locale, but over the
// whole text: a NUL byte is compared like any other, and a text that is the
// start of the other comes first. The comparison returns the difference of
// the first differing lower-cased bytes (only its sign is meaningful).
bool EqualsIgnoreCase(const std::string& left, const std::string& right);
int CompareIgnoreCase(const std::string& left, const std::string& right);

} // namespace Pal::StringUtils
