#pragma once

#include "apps/account-import/external_user_record.h"
#include "core/types/network/bandwidth_bits_per_second.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <string>
#include <vector>

// The account CSV file: one account a line, its fields cut at every ","
// (no quoting): User, ExpiryInSecondsSince1970, IsAdministrator,
// IsLockedToHome, IsReadOnly, IsDisabled, UploadLimit, DownloadLimit,
// HomeDirectory, PlaintextPassword (the rest of the line). Blank lines and
// lines beginning with "#" are skipped. The expiry and the limits are
// whole decimal integers (a sign, digits, nothing else). The first line
// that cannot be read fails the whole file with a Pal::RuntimeException
// beginning "Line " and its number; no message repeats the line, which
// holds a password.
namespace Veltrane::Applications::Rosterfeed {

// The records of the file, in file order.
std::vector<ExternalUserRecord> ReadExternalUserFile(const std::string& path);

// Fails with "Cannot open file: '" and the path in double quotes, then "'",
// unless the path names a regular file.
void ThrowIfFileMissing(const std::string& path);

// The records of a whole file's text, its lines cut at each "\n"; a UTF-8
// byte order mark at its very start is skipped.
std::vector<ExternalUserRecord> ParseUserText(const std::string& text);
// Numbers the lines from 1.
std::vector<ExternalUserRecord> ParseUserLines(const std::vector<std::string>& lines);
// Appends the line's record; nothing for a blank or comment line.
void ParseUserLine(const std::string& line, std::uint32_t lineNumber, std::vector<ExternalUserRecord>& records);

// Empty is false; "true" and "false" in any case; otherwise a leading
// integer that must be 0 or 1.
bool ParseBooleanField(const std::string& piece, std::uint32_t lineNumber, const std::string& columnName);
// Blank or 0 is no limit; `direction` ("upload" or "download") names it in
// the errors.
boost::optional<Core::Types::Network::BandwidthBitsPerSecond> ParseLimitField(const std::string& direction,
                                                                              const std::string& piece,
                                                                              std::uint32_t lineNumber);

} // namespace Veltrane::Applications::Rosterfeed
