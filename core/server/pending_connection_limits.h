#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Veltrane::Core::Server {

// Counts the connections that are accepted but not yet usable (a data
// connection before its header, a control connection before its login),
// per peer address and overall. Each holds resources before its peer has
// proved anything, and a peer can open many from many ports; past the
// limit of its address a new one is refused at once, so a flood from one
// address cannot crowd out the others. When everyone is at the overall
// limit, a newcomer whose address holds fewer pending connections than the
// address that holds the most takes the place of that address's oldest
// one, which is woken so that it ends: a few addresses cannot lock everyone
// else out. Safe for concurrent calls.
class PendingConnectionLimits {
    struct Entry;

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

        // What wakes the connection when a newcomer takes its place; it
        // runs at once when that has happened already. It runs under the
        // limits' lock, so it only wakes and never comes back here. Its
        // holder sets an empty one, or lets the ticket go, before the
        // connection it wakes is gone.
        void SetWake(std::function<void()> wake);

    private:
        friend class PendingConnectionLimits;
        Ticket(std::shared_ptr<PendingConnectionLimits> limits, std::shared_ptr<Entry> entry);
        void Release() noexcept;

        std::shared_ptr<PendingConnectionLimits> limits_;
        std::shared_ptr<Entry> entry_;
    };

    // Made shared, so tickets can outlive the owner's reference.
    static std::shared_ptr<PendingConnectionLimits> Create(std::size_t perAddress, std::size_t overall);

    // A ticket, or an empty one when the address is at its limit, or when
    // everyone is and no other address holds more than this one.
    Ticket TryAdmit(const std::string& address);
    std::size_t GetPendingCount() const;

    PendingConnectionLimits(std::size_t perAddress, std::size_t overall);

private:
    struct Entry {
        std::string address;
        std::uint64_t order = 0;          // admission order, for "oldest"
        std::function<void()> wake;       // guarded by the limits' mutex_
        bool evicted = false;             // guarded by the limits' mutex_
    };
    using Queue = std::deque<std::shared_ptr<Entry>>; // oldest first

    void Release(const std::shared_ptr<Entry>& entry) noexcept;
    void SetWake(const std::shared_ptr<Entry>& entry, std::function<void()> wake);
    // The mutex held: gives the oldest place of the address that holds the
    // most to a newcomer whose address holds `newcomerCount`; false when no
    // address holds more.
    bool EvictForNewcomer(std::size_t newcomerCount);

    const std::size_t perAddress_;
    const std::size_t overall_;
    std::weak_ptr<PendingConnectionLimits> self_;
    mutable std::mutex mutex_;
    std::map<std::string, Queue> pending_; // guarded by mutex_; no empty queue
    std::size_t total_ = 0;                // guarded by mutex_
    std::uint64_t nextOrder_ = 0;          // guarded by mutex_
};

} // namespace Veltrane::Core::Server
