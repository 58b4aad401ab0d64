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

std::shared_ptr<PendingConnectionLimits> PendingConnectionLimits::Create(std::size_t perAddress, std::size_t overall)
{
    auto limits = std::make_shared<PendingConnectionLimits>(perAddress, overall);
    limits->self_ = limits;
    return limits;
}

PendingConnectionLimits::PendingConnectionLimits(std::size_t perAddress, std::size_t overall)
    : perAddress_(perAddress), overall_(overall)
{
}

PendingConnectionLimits::Ticket PendingConnectionLimits::TryAdmit(const std::string& address)
{
    std::lock_guard<std::mutex> lock(mutex_);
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
    if (most == pending_.end() || most->second.size() <= newcomerCount)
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
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
}

void PendingConnectionLimits::SetWake(const std::shared_ptr<Entry>& entry, std::function<void()> wake)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (entry->evicted) {
        if (wake)
            wake();
        return;
    }
    entry->wake = std::move(wake);
}

void PendingConnectionLimits::Release(const std::shared_ptr<Entry>& entry) noexcept
{
    std::lock_guard<std::mutex> lock(mutex_);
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
}

} // namespace Veltrane::Core::Server
