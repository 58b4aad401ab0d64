#pragma once

#include "pal/threading/annotated_mutex.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Veltrane::Core::Server {

// Counts the connections that are accepted but not yet usable (a data
// connection before its header, a control connection before its login),
// per peer address and overall. Each holds resources before its peer has
// proved anything, and a peer can open many from many ports; past the
// limit of its address a new one is refused at once, so a flood from one
// address cannot crowd out the others. When everyone is at the overall
// limit, a newcomer whose address holds at least two fewer pending
// connections than the address that holds the most takes the place of that
// address's oldest one, which is woken so that it ends: a few addresses
// cannot lock everyone else out.
//
// Where a queue of waiting connections is set, a connection that finds no
// place waits in it, without a thread, for one until its deadline, in order
// of arrival: a busy office behind one address gets every login through, a
// little later. The queue has limits of its own, per address and overall. Safe
// for concurrent calls.
class PendingConnectionLimits {
    struct Entry;

public:
    using Clock = std::chrono::steady_clock;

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

    // What a connection that found no place is given once it has one. It
    // runs outside the limits' lock: in Admit, or on the thread whose
    // ticket freed the place.
    using Admitted = std::function<void(Ticket&&)>;
    enum class Admission {
        Admitted, // `admitted` has run
        Waiting,  // `admitted` runs when a place is free before the deadline
        Refused,  // no place and no room to wait; `admitted` is dropped
    };

    // Made shared, so tickets can outlive the owner's reference. Without
    // waiting limits, no connection waits.
    static std::shared_ptr<PendingConnectionLimits> Create(std::size_t perAddress, std::size_t overall,
                                                           std::size_t waitingPerAddress = 0,
                                                           std::size_t waitingOverall = 0);

    // A ticket, or an empty one when the address is at its limit, or when
    // everyone is and no other address holds more than this one.
    Ticket TryAdmit(const std::string& address);
    // A ticket now, or a place in the queue behind the address's earlier
    // waiting connections.
    Admission Admit(const std::string& address, Clock::time_point deadline, Admitted admitted);
    // Drops the waiting connections whose deadline has come: the address of
    // each, in order of arrival.
    std::vector<std::string> DropExpiredWaiting(Clock::time_point now);
    // Drops every waiting connection (the server stops).
    void DropAllWaiting();
    std::size_t GetPendingCount() const;
    std::size_t GetWaitingCount() const;

    PendingConnectionLimits(std::size_t perAddress, std::size_t overall, std::size_t waitingPerAddress,
                            std::size_t waitingOverall);

private:
    struct Entry {
        std::string address;
        std::uint64_t order = 0;          // admission order, for "oldest"
        std::function<void()> wake;       // guarded by the limits' mutex_
        bool evicted = false;             // guarded by the limits' mutex_
    };
    using Queue = std::deque<std::shared_ptr<Entry>>; // oldest first
    struct Waiting {
        std::string address;
        Clock::time_point deadline;
        Admitted admitted;
    };
    using Admissions = std::vector<std::pair<Ticket, Admitted>>;

    // The body of TryAdmit.
    Ticket AdmitLocked(const std::string& address) REQUIRES(mutex_);
    // The waiting connections that fit now, oldest first, leave the queue
    // with their tickets; those past their deadline stay for
    // DropExpiredWaiting.
    void AdmitWaitingLocked(Admissions& admissions) REQUIRES(mutex_);
    // Takes the connections out of the queue.
    std::vector<Waiting> TakeWaitingLocked(const std::function<bool(Waiting&)>& leaves) REQUIRES(mutex_);
    void Release(const std::shared_ptr<Entry>& entry) noexcept EXCLUDES(mutex_);
    void SetWake(const std::shared_ptr<Entry>& entry, std::function<void()> wake) EXCLUDES(mutex_);
    // Gives the oldest place of the address that holds the most to a
    // newcomer whose address holds `newcomerCount`; false when no address
    // holds more.
    bool EvictForNewcomer(std::size_t newcomerCount) REQUIRES(mutex_);

    const std::size_t perAddress_;
    const std::size_t overall_;
    const std::size_t waitingPerAddress_;
    const std::size_t waitingOverall_;
    std::weak_ptr<PendingConnectionLimits> self_;
    mutable Pal::Threading::Mutex mutex_;
    std::map<std::string, Queue> pending_ GUARDED_BY(mutex_); // no empty queue
    std::size_t total_ GUARDED_BY(mutex_) = 0;
    std::uint64_t nextOrder_ GUARDED_BY(mutex_) = 0;
    std::deque<Waiting> waiting_ GUARDED_BY(mutex_); // oldest first
    std::map<std::string, std::size_t> waitingOf_ GUARDED_BY(mutex_); // no zero count
};

} // namespace Veltrane::Core::Server
