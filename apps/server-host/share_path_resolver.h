#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

namespace Veltrane::Applications::ServerHost {

// Whether the path may end in a symbolic link: only a removal, which takes
// the link itself, allows it.
enum class FinalLink { Refused, Allowed };

// The one way every disk operation turns a client's relative path into a
// path on disk: the share's folder joined with the path, component by
// component. Refused, before anything is touched: NUL or control bytes, a
// leading "/" or "\", a drive letter, a ".." component (with "/" or "\"
// as separators), and any symbolic link on the way below the share's
// folder, the last component included unless finalLink allows it (and
// nothing follows it in the text). Empty and "." components name the
// share's folder itself.
boost::filesystem::path ResolveInsideShare(const std::string& shareFolder, const std::string& relativePath,
                                           FinalLink finalLink = FinalLink::Refused);

} // namespace Veltrane::Applications::ServerHost
