#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Veltrane::Core::Server {

// Counts the connections that are accepted but not yet usable (a data
// connection before its header, a control connection before its login),
// per peer address and overall. Each holds resources before its peer has
// proved anything, and a peer can open many from many ports; past a limit
// new ones are refused at once, so a flood from one address cannot crowd
// out the others. Safe for concurrent calls.
class PendingConnectionLimits {
public:
    // A pending connection's place; it is given back when the ticket goes.
    class Ticket {
    public:
        Ticket() = default;
        Ticket(Ticket&& other) noexcept = default;
        Ticket& operator=(Ticket&& other) noexcept;
        ~Ticket();
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;

        explicit operator bool() const { return limits_ != nullptr; }

    private:
        friend class PendingConnectionLimits;
        Ticket(std::shared_ptr<PendingConnectionLimits> limits, std::string address);
        void Release() noexcept;

        std::shared_ptr<PendingConnectionLimits> limits_;
        std::string address_;
    };

    // Made shared, so tickets can outlive the owner's reference.
    static std::shared_ptr<PendingConnectionLimits> Create(std::size_t perAddress, std::size_t overall);

    // A ticket, or an empty one when the address or everyone is at the
    // limit.
    Ticket TryAdmit(const std::string& address);
    std::size_t GetPendingCount() const;

    PendingConnectionLimits(std::size_t perAddress, std::size_t overall);

private:
    void Release(const std::string& address) noexcept;

    const std::size_t perAddress_;
    const std::size_t overall_;
    std::weak_ptr<PendingConnectionLimits> self_;
    mutable std::mutex mutex_;
    std::map<std::string, std::size_t> pending_; // guarded by mutex_
    std::size_t total_ = 0;                      // guarded by mutex_
};

} // namespace Veltrane::Core::Server
