#pragma once

#include <cstdint>
#include <string>

namespace Veltrane::Applications::Rosterfeed {

// Skips an import that repeats the last successful one within a few
// minutes. The guard file holds the SHA-256 fingerprint of the account
// file's bytes as hexadecimal text, never the text itself (it carries
// passwords); its last write time is when that import succeeded.
class RecentImportGuard {
public:
    RecentImportGuard(std::uint64_t seconds, std::string tempFilePath);

    // True when the guard file holds this text's fingerprint and was
    // written no more than `seconds` ago (in whole seconds). Writes nothing:
    // only a successful import counts, through RecordImport.
    bool IsUnchangedSinceLastRun(const std::string& accountFileText) const;
    // Writes the text's fingerprint, replacing the whole file (0644).
    void RecordImport(const std::string& accountFileText) const;

    const std::string& GetTempFilePath() const { return tempFilePath_; }

private:
    std::uint64_t seconds_;
    std::string tempFilePath_;
};

} // namespace Veltrane::Applications::Rosterfeed
