#include "core/server/pending_connection_limits.h"

#include <utility>

namespace Veltrane::Core::Server {

PendingConnectionLimits::Ticket::Ticket(std::shared_ptr<PendingConnectionLimits> limits, std::string address)
    : limits_(std::move(limits)), address_(std::move(address))
{
}

PendingConnectionLimits::Ticket& PendingConnectionLimits::Ticket::operator=(Ticket&& other) noexcept
{
    if (this != &other) {
        Release();
        limits_ = std::move(other.limits_);
        address_ = std::move(other.address_);
    }
    return *this;
}

PendingConnectionLimits::Ticket::~Ticket()
{
    Release();
}

void PendingConnectionLimits::Ticket::Release() noexcept
{
    if (limits_)
        limits_->Release(address_);
    limits_.reset();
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
    std::size_t& count = pending_[address];
    if (count >= perAddress_ || total_ >= overall_) {
        if (count == 0)
            pending_.erase(address);
        return Ticket();
    }
    ++count;
    ++total_;
    return Ticket(self_.lock(), address);
}

std::size_t PendingConnectionLimits::GetPendingCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
}

void PendingConnectionLimits::Release(const std::string& address) noexcept
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = pending_.find(address);
    if (found == pending_.end())
        return;
    --total_;
    if (--found->second == 0)
        pending_.erase(found);
}

} // namespace Veltrane::Core::Server
