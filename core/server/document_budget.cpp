/*
 * Counts the buffer bytes of documents against one shared limit, in total and per user, under a
 * single mutex. A charge starts at zero, grows through Hold and returns its whole amount in its
 * destructor. The total equals the sum of the per-user counts, because both change together under
 * the lock.
 */
#include "core/server/document_budget.h"

#include "pal/diagnostics/exception.h"
#include "pal/threading/annotated_mutex.h"

#include <map>
#include <utility>

namespace Veltrane::Core::Server::Session {

struct DocumentBudget::Impl {
    explicit Impl(std::size_t bytes) : limit(bytes) {}

    mutable Pal::Threading::Mutex mutex;
    std::size_t limit GUARDED_BY(mutex);
    std::size_t inUse GUARDED_BY(mutex) = 0;
    // Only users with a charge are here.
    std::map<std::string, std::size_t> inUseOfUser GUARDED_BY(mutex);
};

DocumentBudget::DocumentBudget(std::size_t bytes) : impl_(std::make_unique<Impl>(bytes))
{
}

DocumentBudget::~DocumentBudget() = default;

void DocumentBudget::SetLimit(std::size_t bytes)
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    // Lowering the limit below what is in use revokes nothing; it only affects later growth.
    impl_->limit = bytes;
}

std::size_t DocumentBudget::GetLimit() const
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    return impl_->limit;
}

std::size_t DocumentBudget::GetInUse() const
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    return impl_->inUse;
}

std::size_t DocumentBudget::GetInUse(const std::string& user) const
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    const auto found = impl_->inUseOfUser.find(user);
    return found == impl_->inUseOfUser.end() ? 0 : found->second;
}

DocumentBudget::Charge::Charge(DocumentBudget& budget, std::string user) : budget_(budget), user_(std::move(user))
{
}

DocumentBudget::Charge::~Charge()
{
    // A nonzero charge implies that its user has an entry, so the lookup below needs no end check.
    if (charged_ == 0)
        return;
    Impl& impl = *budget_.impl_;
    Pal::Threading::LockGuard lock(impl.mutex);
    impl.inUse -= charged_;
    const auto user = impl.inUseOfUser.find(user_);
    if ((user->second -= charged_) == 0)
        impl.inUseOfUser.erase(user);
}

void DocumentBudget::Charge::Hold(std::size_t held)
{
    // A shrinking buffer returns nothing: the charge stays at its peak until destruction.
    if (held <= charged_)
        return;
    const std::size_t bytes = held - charged_;
    Impl& impl = *budget_.impl_;
    Pal::Threading::LockGuard lock(impl.mutex);
    std::size_t& ofUser = impl.inUseOfUser[user_];
    if (held > SmallDocument) {
        // Small documents are counted unchecked, so use may exceed the limit; comparing by
        // subtraction, after ruling out bytes > limit, cannot wrap.
        const auto passes = [bytes](std::size_t inUse, std::size_t limit) {
            return bytes > limit || inUse > limit - bytes;
        };
        const bool overall = passes(impl.inUse, impl.limit);
        // With a 10 MiB limit and 4 MiB held by the user, growing one document from 1 to 3 MiB
        // adds 2: overall 4 <= 8 passes, but 4 > 5 - 2 refuses it.
        if (overall || passes(ofUser, impl.limit / 2)) {
            // The lookup above may have inserted a zero entry, which must not outlive a refusal.
            if (ofUser == 0)
                impl.inUseOfUser.erase(user_);
            auto m = Pal::MessageStream();
            if (overall)
                m << "Documents being read would pass";
            else
                m << "The documents of user " << user_ << " being read would pass half";
            m << " the server's budget of " << impl.limit << " bytes; the connection ends.";
            Pal::ThrowRuntimeException(m);
        }
    }
    impl.inUse += bytes;
    ofUser += bytes;
    charged_ += bytes;
}

} // namespace Veltrane::Core::Server::Session
