#pragma once

#include <string>

namespace Veltrane::Applications::ServerHost {

// The files of a server's state folder, which `init` creates and `run`
// reads and updates:
//
//     settings.conf                  ports, addresses, limits (settings.h)
//     users.xml                      the user accounts, 0600
//     shares.xml                     the share definitions
//     connections                    SHA-256 of each connection ID, 0600
//     veltrane.crt, veltrane.key     the fallback certificate and key, key 0600
//     veltrane-server.applicationID  the server's application ID
//     logs/                          server.log, user-report.log, transfer-report.log
class StateFolder {
public:
    explicit StateFolder(std::string path);

    const std::string& Path() const { return path_; }
    std::string Settings() const;
    std::string Accounts() const;
    std::string Shares() const;
    std::string Connections() const;
    std::string Certificate() const;
    std::string PrivateKey() const;
    // The name Pal::ApplicationId keeps the server's ID under, in Path().
    static const char* ApplicationName();
    std::string Logs() const;
    std::string ServerLog() const;
    std::string UserReportLog() const;
    std::string TransferReportLog() const;

    // Fails with "State folder not found: " and the path unless it is a
    // folder holding a settings file.
    void RequireExisting() const;

private:
    std::string path_;
};

} // namespace Veltrane::Applications::ServerHost
