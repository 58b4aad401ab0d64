#pragma once

#include <string>

namespace Veltrane::Applications::ServerHost {

struct InitOptions {
    std::string state;
    std::string administrator = "admin";
    std::string password;
    // Empty: the folder "storage" of the state folder.
    std::string storage;
};

// Makes a new state folder (0700) with the settings (ports and addresses
// left to the defaults, the storage folder), one administrator, one share
// "Files" on the storage folder (made when missing), a new self-signed
// certificate with its key, the server's ID and the logs folder. Every file
// is written to a temporary file and renamed; the accounts and the key are
// 0600. An existing state folder is refused and left alone; a failure
// part-way removes what was made of the new one.
void InitializeState(const InitOptions& options);

// Fails with "State folder already exists: " and the absolute path when
// something is there; checked before the password is asked for.
void RequireNewStateFolder(const std::string& state);

// The first line of the file, without a line end; or, without a file, the
// password typed twice without echo. An empty password is refused.
std::string ReadInitialPassword(const std::string& passwordFile, const std::string& administrator);

} // namespace Veltrane::Applications::ServerHost
