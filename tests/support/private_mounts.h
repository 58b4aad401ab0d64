#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace TestSupport {

// Runs the work on a thread of its own that has entered a mount namespace
// of its own, whose mounts propagate nowhere, with a new tmpfs of the given
// size mounted on the folder (which must exist): a second file system that
// the rest of the test, and the machine, never see. Threads the work starts
// share the namespace. A failure of the work is passed on. Returns false,
// with the reason and without running the work, where the namespace or the
// mount cannot be made.
bool RunWithTmpfsAt(const std::string& folder, std::size_t bytes, const std::function<void()>& work,
                    std::string& reason);

} // namespace TestSupport
