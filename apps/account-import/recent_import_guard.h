#pragma once

#include <cstdint>
#include <string>

namespace Veltrane::Applications::Rosterfeed {

// What makes two imports the same: the account file's text, the
// administrator who imports it, the server it goes to and whether it is to
// replace the server's accounts.
struct ImportRequest {
    std::string accountFileText;
    std::string userName;
    std::string server;
    bool replace = false;
};

// The request's fingerprint: a SHA-256 digest as hexadecimal text, of the
// user and server names with their lengths, the replace flag and the digest
// of the file's bytes. It never holds the text (which carries passwords).
std::string ImportFingerprint(const ImportRequest& request);

// Skips an import that repeats the last successful one within a few
// minutes. The guard file holds the fingerprint of that import; its last
// write time is when it succeeded.
class RecentImportGuard {
public:
    RecentImportGuard(std::uint64_t seconds, std::string tempFilePath);

    // True when the guard file holds this request's fingerprint and was
    // written no more than `seconds` ago (in whole seconds). Writes nothing:
    // only a successful import counts, through RecordImport.
    bool IsUnchangedSinceLastRun(const ImportRequest& request) const;
    // Writes the request's fingerprint, replacing the whole file (0644).
    void RecordImport(const ImportRequest& request) const;

    const std::string& GetTempFilePath() const { return tempFilePath_; }

private:
    std::uint64_t seconds_;
    std::string tempFilePath_;
};

} // namespace Veltrane::Applications::Rosterfeed
