#include "core/server/connection_workers.h"

#include <utility>

namespace Veltrane::Core::Server {

ConnectionWorkers::~ConnectionWorkers()
{
    JoinAll();
}

void ConnectionWorkers::Start(std::function<void()>&& work)
{
    JoinFinished(false);
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([work = std::move(work), done] {
        try {
            work();
        } catch (...) {
            // A work handles its own failures; nothing may end the process.
        }
        *done = true;
    });
    Pal::Threading::LockGuard lock(mutex_);
    workers_.push_back(Worker{std::move(thread), std::move(done)});
}

void ConnectionWorkers::JoinAll()
{
    JoinFinished(true);
}

void ConnectionWorkers::JoinFinished(bool all)
{
    std::list<Worker> finished;
    {
        Pal::Threading::LockGuard lock(mutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            auto next = std::next(it);
            if (all || it->done->load())
                finished.splice(finished.end(), workers_, it);
            it = next;
        }
    }
    // Joined outside the lock: a work may be starting another.
    for (Worker& worker : finished)
        worker.thread.join();
}

} // namespace Veltrane::Core::Server
