// The folder watcher's failed files: each waits longer before its next try
// than before the last.

#include "engine/folder_watcher_impl.h"

#include <algorithm>

namespace Veltrane::Engine {

namespace {

// The wait before a failed file is tried again doubles up to this.
constexpr std::chrono::seconds FirstRetryDelay{1};
constexpr std::chrono::seconds LongestRetryDelay{300};

} // namespace

std::chrono::seconds NextRetryDelay(std::chrono::seconds last)
{
    return last.count() == 0 ? FirstRetryDelay : std::min(last * 2, LongestRetryDelay);
}

void FolderWatcher::Impl::TryAgainLater(const std::string& name)
{
    Retry& retry = retries[name];
    retry.delay = NextRetryDelay(retry.delay);
    retry.due = clock.read() + retry.delay;
}

// Failed files whose wait is over are offered again.
void FolderWatcher::Impl::OfferDueRetries(SingleWatcher& watcher)
{
    const auto now = clock.read();
    for (auto& [name, retry] : retries) {
        if (retry.due && *retry.due <= now) {
            retry.due = boost::none;
            watcher.Offer(name);
        }
    }
}

} // namespace Veltrane::Engine
