#pragma once

#include <boost/optional.hpp>

#include <ostream>
#include <string>
#include <vector>

// The two files the transfer client reads its arguments from.
namespace Veltrane::Applications::DornavellCopy {

// The first line of the password file, without its line end ("\n", and a
// "\r" before it); none for an empty file. A file that cannot be read fails
// with a DornavellCopyException naming it; one that group or others may
// read gets a warning on `warnings`.
boost::optional<std::string> ReadPasswordFile(const std::string& path, std::ostream& warnings);

// The path lines of a source list file, without their line ends: empty
// lines and lines beginning with "#" or white space are skipped. A file that
// cannot be read fails with a DornavellCopyException naming it.
std::vector<std::string> ReadSourceListFile(const std::string& path);

} // namespace Veltrane::Applications::DornavellCopy
