#pragma once

#include <string>
#include <vector>

namespace Veltrane::Applications::DornavellCopy {

// A frame sequence names numbered files by a run of '#' in the file name,
// then ",first,last": /data/shot###.dpx,8,10 stands for /data/shot008.dpx,
// /data/shot009.dpx and /data/shot010.dpx, the run's length being the digit
// width.
//
// False, adding nothing, for a text that is no frame sequence (also when a
// separator follows the first '#': the run must lie in the file name).
// Otherwise appends the names in frame order and returns true. Fails with
// "Frame sequence argument must specify a range for more than one frame.",
// "Frame sequence argument has a reverse range.", "Frame sequence argument
// has inadequate number width for the specified range." or, past the
// largest frame number, "Frame sequence argument has a frame number above
// 2147483646.".
bool ExpandFrameSequence(const std::string& text, std::vector<std::string>* names);

} // namespace Veltrane::Applications::DornavellCopy
