#pragma once

namespace Veltrane::Applications::DornavellCopy {

// Overwrites, in the process's own argument memory, every value given to
// the password option (as "-password x", "--password x" or with "="), so
// that the password no longer shows in the process list once it has been
// read. The options end at "--".
void WipePasswordArguments(int argc, char** argv);

} // namespace Veltrane::Applications::DornavellCopy
