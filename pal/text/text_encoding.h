#pragma once

#include <string>
#include <vector>

// Codecs between bytes and text: Base64 (standard alphabet, padded), URL
// percent-encoding, hexadecimal and packed BCD. Lengths passed as int bound
// the work; 0 or less gives the empty result.
namespace Pal::Encoding {

std::string Base64Encode(const std::string& bytes);
// Only the length is checked (a multiple of 4); characters outside the
// alphabet count as 0.
std::vector<unsigned char> Base64Decode(const std::string& text);
// The same bytes as a string, embedded NUL bytes kept.
std::string Base64DecodeToString(const std::string& text);

// Keeps the 66 unreserved characters of RFC 3986 and writes every other byte
// as "%" and two upper-case hex digits (a blank becomes %20, never "+").
std::string UrlEncode(const char* text);
std::string UrlEncode(const char* data, int length);
// Every byte of the string, embedded NUL bytes included.
std::string UrlEncode(const std::string& text);
// Stops before the string's first NUL byte.
std::string UrlEncodeCString(const std::string& text);

// "+" gives a blank; "%" and two hex digits give their byte (a non-digit
// counts as 0); a "%" with fewer than two bytes after it fails, quoting
// the text cut as Pal::PeerText::Cut cuts it.
std::string UrlDecode(const char* text);
std::string UrlDecode(const char* data, int length);
std::string UrlDecode(const std::string& text);

// Two upper-case digits per byte, high nibble first.
std::string HexEncode(const unsigned char* data, int length);
std::string HexEncode(const std::vector<unsigned char>& bytes);
// Either case. False for an odd length or a non-digit; bytes decoded before
// a bad pair stay in the output.
bool HexDecode(const std::string& text, std::vector<unsigned char>& bytes);

// The value of one hexadecimal digit of either case; -1 for any other byte.
int HexDigitValue(char digit);

// Two decimal digits per byte, tens in the high nibble. FromBcd caps at 99.
unsigned char ToBcd(unsigned char value);
unsigned char FromBcd(unsigned char packed);

} // namespace Pal::Encoding

// The RPC field readers and writers and the XML layer call the URL codec by
// its short names.
using Pal::Encoding::UrlDecode;
using Pal::Encoding::UrlEncode;
using Pal::Encoding::UrlEncodeCString;
