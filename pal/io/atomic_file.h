#pragma once

#include <cstdint>
#include <string>

namespace Pal::IO {

// Replaces the file's whole content in one step: the text goes to a hidden
// temporary file beside it, created with exactly these permissions and
// synced to disk, which is then renamed over the file; readers see the old
// content or the new one, never a part. The folder must exist. On failure
// the temporary file is removed and the old file is left as it was.
void WriteFileAtomically(const std::string& path, const std::string& text, std::uint32_t permissions);

} // namespace Pal::IO
