/*
 * Recognises a repeat of the last recorded import by a small file: its content is the request's
 * fingerprint, its modification time the moment of recording. RecordImport writes both at once,
 * and IsUnchangedSinceLastRun checks age first, then content.
 */
#include "apps/account-import/recent_import_guard.h"

#include "pal/cryptography/digest.h"
#include "pal/io/buffered_file.h"
#include "pal/io/file_operations.h"
#include "pal/io/file_system.h"
#include "pal/time/date_time_offset.h"

#include <utility>

namespace Veltrane::Applications::Rosterfeed {

std::string ImportFingerprint(const ImportRequest& request)
{
    // Lengths first, so that no two requests make the same text.
    const std::string parts = std::to_string(request.userName.size()) + ":" + request.userName + "\n" +
                              std::to_string(request.server.size()) + ":" + request.server + "\n" +
                              (request.replace ? "replace" : "merge") + "\n" +
                              Pal::Cryptography::SHA2::ComputeHex(request.accountFileText);
    // Hashing again gives a text of fixed length that shows neither user name nor server.
    return Pal::Cryptography::SHA2::ComputeHex(parts);
}

RecentImportGuard::RecentImportGuard(std::uint64_t seconds, std::string tempFilePath)
    : seconds_(seconds)
    , tempFilePath_(std::move(tempFilePath))
{
}

bool RecentImportGuard::IsUnchangedSinceLastRun(const ImportRequest& request) const
{
    // Without a recorded import there is nothing to repeat.
    if (!Pal::IO::FileSystem::IsFile(tempFilePath_))
        return false;
    const std::int64_t written =
        Pal::IO::FileSystem::ToEpochSeconds(Pal::IO::FileSystem::GetLastWriteTime(tempFilePath_));
    const std::int64_t now = Pal::Time::DateTimeOffset::UtcNow().ToUnixTime();
    // The limit itself still counts as recent: with 60 seconds and now at 1000, a file written at
    // 940 passes and one at 939 does not.
    if (written < now - static_cast<std::int64_t>(seconds_))
        return false;
    return Pal::IO::File::ReadAllText(tempFilePath_) == ImportFingerprint(request);
}

void RecentImportGuard::RecordImport(const ImportRequest& request) const
{
    Pal::IO::File::WriteAllText(tempFilePath_, ImportFingerprint(request));
}

} // namespace Veltrane::Applications::Rosterfeed
