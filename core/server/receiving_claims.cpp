#include "core/server/receiving_claims.h"

#include "core/types/io/part_file_in_use.h"
#include "pal/threading/annotated_mutex.h"

#include <map>

namespace Veltrane::Core::Server::Transfer {

namespace {

struct Owner {
    Types::Identifiers::SessionID sessionID;
    // Tells one claim of a session from its next one.
    const void* claim = nullptr;
};

} // namespace

struct ReceivingClaims::Impl {
    Pal::Threading::Mutex mutex;
    std::map<std::string, Owner> claimed GUARDED_BY(mutex);

    // Gives up the paths that the claim still owns: a later claim of the
    // same session may have taken some over.
    void Release(const void* claim, const std::vector<std::string>& paths)
    {
        Pal::Threading::LockGuard lock(mutex);
        for (const std::string& path : paths) {
            const auto found = claimed.find(path);
            if (found != claimed.end() && found->second.claim == claim)
                claimed.erase(found);
        }
    }

    // What a transfer holds: its paths, given up when it goes.
    struct Held {
        std::weak_ptr<Impl> claims;
        std::vector<std::string> paths;

        ~Held()
        {
            if (const auto impl = claims.lock())
                impl->Release(this, paths);
        }
    };
};

ReceivingClaims::ReceivingClaims() : impl_(std::make_shared<Impl>()) {}

ReceivingClaims::Claim ReceivingClaims::Take(const Types::Identifiers::SessionID& sessionID,
                                             const std::vector<File>& files)
{
    auto held = std::make_shared<Impl::Held>();
    held->claims = impl_;
    Pal::Threading::LockGuard lock(impl_->mutex);
    for (const File& file : files) {
        const auto found = impl_->claimed.find(file.partPath);
        if (found != impl_->claimed.end() && found->second.sessionID != sessionID)
            Types::IO::ThrowPartFileInUse(file.shownPath);
    }
    held->paths.reserve(files.size());
    for (const File& file : files) {
        impl_->claimed[file.partPath] = Owner{sessionID, held.get()};
        held->paths.push_back(file.partPath);
    }
    return held;
}

} // namespace Veltrane::Core::Server::Transfer
