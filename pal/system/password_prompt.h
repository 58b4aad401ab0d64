#pragma once

#include <string>

namespace Pal::Console {

// Asks the person at the controlling terminal for a password without echo.
// True when a non-empty line was read into *password (without its line end);
// false, with *password empty, on end of input, an empty line, a line of
// more than 512 bytes or an interrupted read. Fails with "Unable to open TTY
// input." when there is no terminal. The terminal settings, the signal mask
// and the handling of SIGINT are as before when it returns; a SIGINT typed
// meanwhile is passed on to that handling afterwards. One prompt at a time.
bool ReadPassword(const std::string& prompt, std::string* password);

} // namespace Pal::Console
