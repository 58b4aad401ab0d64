#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

namespace Veltrane::Applications::ServerHost {

// The one way every disk operation turns a client's relative path into a
// path on disk: the share's folder joined with the path, component by
// component. Refused, before anything is touched: NUL or control bytes, a
// leading "/" or "\", a drive letter, a ".." component (with "/" or "\"
// as separators), and any symbolic link on the way below the share's
// folder, the last component included. Empty and "." components name the
// share's folder itself.
boost::filesystem::path ResolveInsideShare(const std::string& shareFolder, const std::string& relativePath);

} // namespace Veltrane::Applications::ServerHost
