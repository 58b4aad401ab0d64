#pragma once

namespace Veltrane::Applications::DornavellCopy {

// Overwrites, in the process's own argument memory, every value given to
// an option that logs a user in: the password and the connection ID (as
// "-password x", "--password x" or with "=", and the same for
// "internal_connectionID"), so that neither shows in the process list once
// it has been read. The options end at "--".
void WipeSecretArguments(int argc, char** argv);

} // namespace Veltrane::Applications::DornavellCopy
