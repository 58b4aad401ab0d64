#pragma once

#include <string>

// Text operations on the paths of the transfer client's arguments. Both '/'
// and '\' count as separators where said; nothing here touches the disk.
namespace Veltrane::Applications::DornavellCopy {

// A path beginning with '\' fails with "Invalid use of UNC (Windows/Samba)
// share in this context: " and the path.
void RejectUncPath(const std::string& path);

// Refuses network shares and drive letters ("Invalid use of (Windows/Samba)
// drive letter in this context."), then turns '\' into '/' and drops
// trailing separators, so that "/" stays "/".
std::string RejectWindowsPath(const std::string& path);

// The parent: "/" for "/x", empty for "x"; one trailing '/' is ignored.
std::string SplitPath(const std::string& path);

// Joins with one '/'. A right side that begins with a separator is
// returned as it is; an empty side gives the other.
std::string JoinPaths(const std::string& left, const std::string& right);

// The text after the last '/', or the whole path.
std::string GetLeafName(const std::string& path);

} // namespace Veltrane::Applications::DornavellCopy
