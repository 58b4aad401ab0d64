#pragma once

#include "pal/io/file_owner.h"

#include <cstdint>
#include <boost/optional.hpp>
#include <string>
#include <vector>

// What the system asks about the machine, the process and the user.
namespace Pal::System {

namespace SystemInfo {

bool IsPosixPlatform();
// The kernel's name ("Linux") and the machine's hardware name ("x86_64",
// "aarch64"), as uname reports them.
const std::string& OperatingSystemName();
const std::string& Architecture();
// The host's node name.
std::string MachineName();
const std::string& BuildConfiguration();
// Processors online; 0 when the query fails.
int ActiveProcessorCount();
// Asked of the system once and kept.
int PageSize();
// For non-negative sizes.
std::int64_t RoundUpToPageSize(std::int64_t size);
std::int64_t RoundDownToPageSize(std::int64_t size);

} // namespace SystemInfo

namespace Process {

// Every argument as given, the program name as element 0.
std::vector<std::string> ArgumentsToVector(int argc, char** argv);
int ProcessId();
// The platform's line end, "\n".
const std::string& NewLine();
const char* NewLineCString();
// Sets the process's file-creation mask, reads back what the system accepted
// and traces it (level 3, and level 2 when it differs from the request).
void SetFileCreationMask(std::uint32_t mask);
// Ends the process at once: no exit handlers, no destructors, no flushing.
[[noreturn]] void ExitImmediately(int status);
// Gives the system back the pages that the allocator holds free. Freed
// memory that lies between blocks still in use stays with the process
// until it is asked for this.
void ReturnFreeMemory();

} // namespace Process

namespace Environment {

// Clears value; false for an unset variable. An empty name fails.
bool TryGetVariable(const std::string& name, std::string& value);

} // namespace Environment

// The system's message for an error number; the empty text for 0.
std::string ErrorText(int errorNumber);
// ErrorText of the calling thread's current errno.
std::string LastErrorText();

namespace User {

// Login name of the real user; empty (traced at level 1) when the user
// database has no entry.
std::string CurrentUserName();
// The effective user id and the real group id; always present here.
boost::optional<Pal::IO::FileOwner> CurrentIds();

} // namespace User

} // namespace Pal::System
