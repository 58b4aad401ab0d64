#pragma once

namespace Veltrane::Applications::DornavellCopy {

// The transfer client's whole run: starts the platform layer and the trace
// output, parses the command line, logs in to the server it names, runs
// the one command and reports every failure. Returns the exit code: 0 on
// success; 1 for the usage text, every failure and a transfer that ended
// aborted or canceled. Results, progress, traces, the banner and the usage
// text go to standard output; the messages of failures to standard error.
int RunDornavellCopy(int argc, char** argv);

// The banner "DornavellCopy 7.7.0, <system>/<architecture>", traced at
// level 3.
void DisplayBanner();

} // namespace Veltrane::Applications::DornavellCopy
