#pragma once

namespace Veltrane::Applications::Rosterfeed {

// The program: reads the command line, runs the import and gives the exit
// code. 0 when the import was done or skipped as a repeat, and after the
// usage text asked for; 1 after the usage text when the user name, the
// password or the file is missing, and after any failure, whose message
// follows "Exception: " on standard error. The password is wiped from the
// argument memory as soon as it has been read.
int RosterfeedMain(int argc, char** argv);

} // namespace Veltrane::Applications::Rosterfeed
