#pragma once

#include "pal/diagnostics/non_copyable.h"
#include "pal/threading/annotated_mutex.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <thread>

namespace Veltrane::Core::Server {

// One thread per accepted connection that still has to prove itself (its
// TLS handshake and login, its data header), so that a silent peer holds up
// only its own connection, never the listener. The number of such
// connections is bounded by PendingConnectionLimits. Each work must end by
// itself soon after the server stops.
class ConnectionWorkers : private Pal::NonCopyable {
public:
    ~ConnectionWorkers();

    // Runs the work on a thread of its own; failures of the work are its
    // own to handle. Threads that have ended are joined here.
    void Start(std::function<void()>&& work);
    // Joins every thread.
    void JoinAll();

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void JoinFinished(bool all) EXCLUDES(mutex_);

    Pal::Threading::Mutex mutex_;
    std::list<Worker> workers_ GUARDED_BY(mutex_);
};

} // namespace Veltrane::Core::Server
