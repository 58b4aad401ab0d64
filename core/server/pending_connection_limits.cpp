#include "core/server/pending_connection_limits.h"

#include <algorithm>
#include <utility>

namespace Veltrane::Core::Server {

PendingConnectionLimits::Ticket::Ticket(std::shared_ptr<PendingConnectionLimits> limits, std::shared_ptr<Entry> entry)
    : limits_(std::move(limits)), entry_(std::move(entry))
{
}

PendingConnectionLimits::Ticket& PendingConnectionLimits::Ticket::operator=(Ticket&& other) noexcept
{
    if (this != &other) {
        Release();
        limits_ = std::move(other.limits_);
        entry_ = std::move(other.entry_);
    }
    return *this;
}

PendingConnectionLimits::Ticket::~Ticket()
{
    Release();
}

void PendingConnectionLimits::Ticket::SetWake(std::function<void()> wake)
{
    if (limits_)
        limits_->SetWake(entry_, std::move(wake));
}

void PendingConnectionLimits::Ticket::Release() noexcept
{
    if (limits_)
        limits_->Release(entry_);
    limits_.reset();
    entry_.reset();
}

std::shared_ptr<PendingConnectionLimits> PendingConnectionLimits::Create(std::size_t perAddress, std::size_t overall,
                                                                         std::size_t waitingPerAddress,
                                                                         std::size_t waitingOverall)
{
    auto limits = std::make_shared<PendingConnectionLimits>(perAddress, overall, waitingPerAddress, waitingOverall);
    limits->self_ = limits;
    return limits;
}

PendingConnectionLimits::PendingConnectionLimits(std::size_t perAddress, std::size_t overall,
                                                 std::size_t waitingPerAddress, std::size_t waitingOverall)
    : perAddress_(perAddress), overall_(overall), waitingPerAddress_(waitingPerAddress), waitingOverall_(waitingOverall)
{
}

PendingConnectionLimits::Ticket PendingConnectionLimits::TryAdmit(const std::string& address)
{
    Pal::Threading::LockGuard lock(mutex_);
    return AdmitLocked(address);
}

PendingConnectionLimits::Admission PendingConnectionLimits::Admit(const std::string& address,
                                                                  Clock::time_point deadline, Admitted admitted)
{
    Ticket ticket;
    {
        Pal::Threading::LockGuard lock(mutex_);
        const auto queued = waitingOf_.find(address);
        // Behind the address's earlier ones, which wait for the same place.
        if (queued == waitingOf_.end())
            ticket = AdmitLocked(address);
        if (!ticket) {
            const std::size_t count = queued == waitingOf_.end() ? 0 : queued->second;
            if (count >= waitingPerAddress_ || waiting_.size() >= waitingOverall_)
                return Admission::Refused;
            waiting_.push_back(Waiting{address, deadline, std::move(admitted)});
            ++waitingOf_[address];
            return Admission::Waiting;
        }
    }
    admitted(std::move(ticket));
    return Admission::Admitted;
}

std::vector<PendingConnectionLimits::Waiting> PendingConnectionLimits::TakeWaitingLocked(
    const std::function<bool(Waiting&)>& leaves)
{
    std::vector<Waiting> taken;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (!leaves(*it)) {
            ++it;
            continue;
        }
        const auto count = waitingOf_.find(it->address);
        if (count != waitingOf_.end() && --count->second == 0)
            waitingOf_.erase(count);
        taken.push_back(std::move(*it));
        it = waiting_.erase(it);
    }
    return taken;
}

void PendingConnectionLimits::AdmitWaitingLocked(Admissions& admissions)
{
    const Clock::time_point now = Clock::now();
    // An address whose oldest waiting connection does not fit has no other
    // that fits: they wait for the same place.
    std::vector<std::string> full;
    // Reserved first: nothing may throw while a ticket is held under the lock.
    admissions.reserve(waiting_.size());
    (void)TakeWaitingLocked([&](Waiting& waiting) REQUIRES(mutex_) {
        if (waiting.deadline <= now || total_ >= overall_ ||
            std::find(full.begin(), full.end(), waiting.address) != full.end())
            return false;
        Ticket ticket = AdmitLocked(waiting.address);
        if (!ticket) {
            full.push_back(waiting.address);
            return false;
        }
        admissions.emplace_back(std::move(ticket), std::move(waiting.admitted));
        return true;
    });
}

std::vector<std::string> PendingConnectionLimits::DropExpiredWaiting(Clock::time_point now)
{
    std::vector<Waiting> dropped;
    {
        Pal::Threading::LockGuard lock(mutex_);
        dropped = TakeWaitingLocked([now](Waiting& waiting) { return waiting.deadline <= now; });
    }
    // Their connections close here, outside the lock.
    std::vector<std::string> addresses;
    for (Waiting& waiting : dropped)
        addresses.push_back(std::move(waiting.address));
    return addresses;
}

void PendingConnectionLimits::DropAllWaiting()
{
    std::vector<Waiting> dropped;
    Pal::Threading::LockGuard lock(mutex_);
    dropped = TakeWaitingLocked([](Waiting&) { return true; });
}

std::size_t PendingConnectionLimits::GetWaitingCount() const
{
    Pal::Threading::LockGuard lock(mutex_);
    return waiting_.size();
}

PendingConnectionLimits::Ticket PendingConnectionLimits::AdmitLocked(const std::string& address)
{
    const auto found = pending_.find(address);
    const std::size_t count = found == pending_.end() ? 0 : found->second.size();
    if (count >= perAddress_ || overall_ == 0)
        return Ticket();
    if (total_ >= overall_ && !EvictForNewcomer(count))
        return Ticket();
    auto entry = std::make_shared<Entry>();
    entry->address = address;
    entry->order = nextOrder_++;
    pending_[address].push_back(entry);
    ++total_;
    return Ticket(self_.lock(), std::move(entry));
}

bool PendingConnectionLimits::EvictForNewcomer(std::size_t newcomerCount)
{
    // The address that holds the most; of equals, the one whose oldest
    // connection has waited longest.
    auto most = pending_.end();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (most == pending_.end() || it->second.size() > most->second.size() ||
            (it->second.size() == most->second.size() && it->second.front()->order < most->second.front()->order))
            most = it;
    }
    // Only from an address that still holds at least as many as the newcomer
    // afterwards: otherwise its peer's next connection takes a place back
    // from another such address, and so on, and a few peers keep the
    // listener busy with their own connections.
    if (most == pending_.end() || most->second.size() < newcomerCount + 2)
        return false;
    const std::shared_ptr<Entry> oldest = most->second.front();
    most->second.pop_front();
    if (most->second.empty())
        pending_.erase(most);
    --total_;
    oldest->evicted = true;
    try {
        if (oldest->wake)
            oldest->wake();
    } catch (...) {
        // Not woken, it still ends at its deadline; its place is given.
    }
    oldest->wake = nullptr;
    return true;
}

std::size_t PendingConnectionLimits::GetPendingCount() const
{
    Pal::Threading::LockGuard lock(mutex_);
    return total_;
}

void PendingConnectionLimits::SetWake(const std::shared_ptr<Entry>& entry, std::function<void()> wake)
{
    Pal::Threading::LockGuard lock(mutex_);
    if (entry->evicted) {
        if (wake)
            wake();
        return;
    }
    entry->wake = std::move(wake);
}

void PendingConnectionLimits::Release(const std::shared_ptr<Entry>& entry) noexcept
{
    Admissions admissions;
    {
        Pal::Threading::LockGuard lock(mutex_);
        entry->wake = nullptr;
        if (entry->evicted)
            return; // its place went to another already
        const auto found = pending_.find(entry->address);
        if (found == pending_.end())
            return;
        Queue& queue = found->second;
        const auto position = std::find(queue.begin(), queue.end(), entry);
        if (position == queue.end())
            return;
        queue.erase(position);
        --total_;
        if (queue.empty())
            pending_.erase(found);
        try {
            AdmitWaitingLocked(admissions);
        } catch (...) {
            // Those not admitted wait on, for the next place or their end.
        }
    }
    for (auto& [ticket, admitted] : admissions) {
        try {
            admitted(std::move(ticket));
        } catch (...) {
            // Its connection is gone with the function; so is its place.
        }
    }
}

} // namespace Veltrane::Core::Server
