#pragma once

#include <string>

namespace Veltrane::Core::Common::Filer {

// Whether a listed path passes a FileFolderTypes mask (1 admits regular
// files, 2 directories, other bits are ignored). A missing path, an empty
// one and every other kind of entry never pass.
bool MatchesFileFolderTypes(const std::string& path, int fileFolderTypes);

} // namespace Veltrane::Core::Common::Filer
