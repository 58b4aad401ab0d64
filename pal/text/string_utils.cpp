/*
 * Provides trimming, splitting, case mapping, comparison and formatting over byte strings, without
 * consulting the global locale. Trimming and whitespace removal rest on one whitespace test, and
 * case mapping and case-blind comparison on the same ASCII letter rules. Where a function has
 * several forms, the copying and temporary ones hand over to a single worker, so a change of
 * behaviour belongs in that worker. Apart from a few constant strings created on first use,
 * nothing is kept between calls.
 */
#include "pal/text/string_utils.h"

#include "pal/diagnostics/exception.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <locale>
#include <sstream>

namespace Pal::StringUtils {

namespace {

// Must name the same four characters as WhitespaceCharacters; the two lists are written
// separately.
bool IsWhitespace(char c)
{
    return c == ' ' || c == '\r' || c == '\t' || c == '\n';
}

char AsciiLower(char c)
{
    // Unlike std::tolower, this ignores the locale and accepts negative char values, so bytes of a
    // UTF-8 character pass unchanged.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char AsciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Works on the half-open range [begin, end), which must lie within the text. Both loops stop where
// the bounds meet, so a range of whitespace alone gives the empty text.
std::string Trimmed(const std::string& text, std::size_t begin, std::size_t end)
{
    while (begin < end && IsWhitespace(text[begin]))
        ++begin;
    while (end > begin && IsWhitespace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

} // namespace

const std::string& WhitespaceCharacters()
{
    static const std::string whitespace = " \r\t\n";
    return whitespace;
}

std::vector<std::string> Split(const std::string& text, const std::string& delimiters)
{
    std::vector<std::string> pieces;
    std::size_t position = 0;
    // " a,,b," cut at "," gives "a", "" and "b": after the last comma position equals the size, so
    // nothing follows. With no delimiters the loop is skipped and the whole text becomes one
    // trimmed piece.
    while (position < text.size() && !delimiters.empty()) {
        const std::size_t found = text.find_first_of(delimiters, position);
        if (found == std::string::npos)
            break;
        pieces.push_back(Trimmed(text, position, found));
        position = found + 1;
    }
    if (position < text.size())
        pieces.push_back(Trimmed(text, position, text.size()));
    return pieces;
}

std::string Join(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i != 0)
            joined += separator;
        joined += parts[i];
    }
    return joined;
}

std::string Trim(const std::string& text)
{
    return Trimmed(text, 0, text.size());
}

std::string Trim(std::string&& text)
{
    // A named rvalue reference is an lvalue, so this picks the in-place overload and not itself.
    // The explicit move below then hands the buffer on instead of copying it.
    Trim(text);
    return std::move(text);
}

void Trim(std::string& text)
{
    // With the end trimmed first, the erase at the front has fewer bytes to move.
    TrimEnd(text);
    TrimStart(text);
}

void TrimStart(std::string& text)
{
    std::size_t begin = 0;
    while (begin < text.size() && IsWhitespace(text[begin]))
        ++begin;
    text.erase(0, begin);
}

void TrimEnd(std::string& text)
{
    std::size_t end = text.size();
    while (end > 0 && IsWhitespace(text[end - 1]))
        --end;
    text.erase(end);
}

std::string RemoveWhitespace(const std::string& text)
{
    std::string copy = text;
    // The copy is a non-const lvalue, which selects the in-place overload.
    RemoveWhitespace(copy);
    return copy;
}

std::string RemoveWhitespace(std::string&& text)
{
    RemoveWhitespace(text);
    return std::move(text);
}

void RemoveWhitespace(std::string& text)
{
    // remove_if only moves the kept bytes forward and returns their new end; erase then drops the
    // leftover tail.
    text.erase(std::remove_if(text.begin(), text.end(), IsWhitespace), text.end());
}

std::string ToLower(const std::string& text)
{
    // The explicit copy is a temporary, so the call goes to the rvalue overload, which does the
    // mapping; passing text itself would recurse without end.
    return ToLower(std::string(text));
}

std::string ToLower(std::string&& text)
{
    std::transform(text.begin(), text.end(), text.begin(), AsciiLower);
    return std::move(text);
}

std::string ToUpper(const std::string& text)
{
    return ToUpper(std::string(text));
}

std::string ToUpper(std::string&& text)
{
    std::transform(text.begin(), text.end(), text.begin(), AsciiUpper);
    return std::move(text);
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool StartsWith(const std::string& text, char first)
{
    return !text.empty() && text.front() == first;
}

bool EndsWith(const std::string& text, const std::string& suffix)
{
    // The size test must come first: with a longer suffix the unsigned subtraction would wrap and
    // compare would throw out_of_range.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool EndsWith(const std::string& text, char last)
{
    return !text.empty() && text.back() == last;
}

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to)
{
    // An empty search text is found at every position, so with a non-empty replacement the loop
    // below would never end.
    if (text.empty() || from.empty() || from == to)
        return text;
    std::string result = text;
    std::size_t position = 0;
    while ((position = result.find(from, position)) != std::string::npos) {
        result.replace(position, from.size(), to);
        // Stepping over the inserted text is what makes the loop finish: "aa" with "a" replaced by
        // "ab" gives "abab", with position going 0, 2, 4.
        position += to.size();
    }
    return result;
}

const std::string& BoolToString(bool value)
{
    // Function-local statics live on after the call, so the returned reference stays valid.
    static const std::string trueText = "1";
    static const std::string falseText = "0";
    return value ? trueText : falseText;
}

bool StringToBool(const std::string& text)
{
    return text == "true" || text == "1";
}

void SafeCopy(const char* source, char* destination, int destinationSize)
{
    if (source == nullptr) {
        auto message = MessageStream();
        message << "Source string pointer cannot be null";
        ThrowRuntimeException(message);
    }
    if (destination == nullptr) {
        auto message = MessageStream();
        message << "Invalid destination buffer";
        ThrowRuntimeException(message);
    }
    // Tested while still signed: a negative size converted to size_t would become a huge length.
    if (destinationSize <= 0) {
        auto message = MessageStream();
        message << "Invalid destination buffer length";
        ThrowRuntimeException(message);
    }
    const auto size = static_cast<std::size_t>(destinationSize);
    // The source must be NUL-terminated and must not overlap the destination. "abcdef" into 4
    // bytes copies "abcd", and the last line turns the "d" into the terminator; "ab" copies 2
    // bytes and zeroes the other 2.
    const std::size_t length = std::min(std::strlen(source), size);
    std::memcpy(destination, source, length);
    std::memset(destination + length, 0, size - length);
    destination[size - 1] = '\0';
}

std::string FormatFloat(float value, int precision)
{
    // Widening keeps the float's exact value, so its rounding shows at high precision: 0.1f with
    // 10 digits prints 0.1000000015.
    return FormatFloat(static_cast<double>(value), precision);
}

std::string FormatFloat(double value, int precision)
{
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << std::fixed << std::setprecision(precision) << value;
    return stream.str();
}

std::string FromCString(const char* text)
{
    return text == nullptr ? std::string() : std::string(text);
}

bool Equals(const std::string& left, const std::string& right)
{
    return left == right;
}

int Compare(const std::string& left, const std::string& right)
{
    const std::size_t common = std::min(left.size(), right.size());
    if (common != 0) {
        // memcmp compares bytes as unsigned, so 0x80 and above sort after ASCII. Its result is
        // passed on, so callers may rely only on the sign.
        const int result = std::memcmp(left.data(), right.data(), common);
        if (result != 0)
            return result;
    }
    if (left.size() < right.size())
        return -1;
    return left.size() > right.size() ? 1 : 0;
}

bool EqualsIgnoreCase(const std::string& left, const std::string& right)
{
    return CompareIgnoreCase(left, right) == 0;
}

int CompareIgnoreCase(const std::string& left, const std::string& right)
{
    // Every byte counts, a NUL too: a name with a NUL and a suffix is
    // another name, not the one before the NUL.
    const std::size_t common = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < common; ++i) {
        // Folding to lower case also fixes where punctuation sorts: "_" (95) comes before "B",
        // folded to "b" (98), though it follows an unfolded "B" (66).
        const int a = static_cast<unsigned char>(AsciiLower(left[i]));
        const int b = static_cast<unsigned char>(AsciiLower(right[i]));
        if (a != b)
            return a - b;
    }
    return left.size() == right.size() ? 0 : (left.size() < right.size() ? -1 : 1);
}

} // namespace Pal::StringUtils
