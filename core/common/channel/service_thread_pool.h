#pragma once

#include "pal/diagnostics/non_copyable.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace Veltrane::Core::Common::Channel {

// A fixed number of threads serving one I/O service. The work guard keeps
// the threads waiting while nothing is queued. With one thread, tasks run
// one at a time in the order they were posted; callers rely on that.
//
// The name only appears in the "Service stopped: " failure; no thread is
// given a system name.
class ServiceThreadPool : public Pal::NonCopyable {
public:
    // A count below 1 starts no thread: tasks are accepted but never run
    // (their futures fail with a broken promise when the pool goes). When a
    // thread cannot be made, the threads already started are stopped and
    // joined and the system error is thrown.
    ServiceThreadPool(std::int32_t threadCount, const std::string& name);
    // Stops, joins every thread, then drops the queued handlers unrun, which
    // breaks the promise of each abandoned task. Must not run on one of the
    // pool's own threads (the join would end the process).
    ~ServiceThreadPool();

    // Throws "Service stopped: " and the name once Stop has been called.
    void ThrowIfStopped() const;
    bool IsStopped() const;
    // The running handler completes; queued ones never run. Final.
    void Stop();

    const std::string& GetName() const;
    std::int32_t GetThreadCount() const;
    // For strands and handlers of the callers' own.
    boost::asio::io_context& GetIoContext();

    // Checks ThrowIfStopped, then queues the callable as a packaged task. The
    // result, or the exception it throws, arrives through the future; once it
    // is there, `then` (when given) runs on the same thread, for instance to
    // wake whoever waits for that future. Never blocks.
    template <typename Callable>
    auto Post(Callable&& callable, std::function<void()>&& then = {})
        -> std::future<std::invoke_result_t<std::decay_t<Callable>>>
    {
        ThrowIfStopped();
        using Result = std::invoke_result_t<std::decay_t<Callable>>;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<Callable>(callable));
        auto future = task->get_future();
        boost::asio::post(GetIoContext(), [task, then = std::move(then)]() {
            (*task)();
            if (then)
                then();
        });
        return future;
    }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Veltrane::Core::Common::Channel
