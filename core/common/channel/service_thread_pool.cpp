#include "core/common/channel/service_thread_pool.h"

#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"

#include <boost/asio/executor_work_guard.hpp>

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace Veltrane::Core::Common::Channel {

using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

struct ServiceThreadPool::Impl {
    Impl(std::int32_t threadCount, const std::string& poolName)
        : ioContext(std::max<std::int32_t>(threadCount, 1)),
          workGuard(boost::asio::make_work_guard(ioContext)),
          name(poolName),
          threadCount(std::max<std::int32_t>(threadCount, 0))
    {
    }

    // A handler that throws (only raw handlers can; packaged tasks keep their
    // exceptions) must not take the thread with it: a pool that silently
    // lost its only thread would leave every later task waiting for ever.
    void RunThread()
    {
        while (!ioContext.stopped()) {
            try {
                ioContext.run();
            } catch (const std::exception& e) {
                if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Failure))
                    Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Failure,
                        "Unhandled exception in " + name + " handler: " + e.what());
            } catch (...) {
                if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Failure))
                    Pal::Diagnostics::Trace(
                        Pal::Diagnostics::TraceLevel::Failure, "Unhandled exception in " + name + " handler.");
            }
        }
    }

    void StopAndJoin()
    {
        ioContext.stop();
        for (auto& thread : threads)
            if (thread.joinable())
                thread.join();
        threads.clear();
    }

    // Thread-safe on its own: posting, stopping and the stopped query take
    // the service's internal lock.
    boost::asio::io_context ioContext;
    // Reset only in the destructor, after the threads have ended.
    WorkGuard workGuard;
    const std::string name;
    const std::int32_t threadCount;
    // Touched only by the constructor and the destructor.
    std::vector<std::thread> threads;
};

ServiceThreadPool::ServiceThreadPool(std::int32_t threadCount, const std::string& name)
    : impl_(std::make_unique<Impl>(threadCount, name))
{
    impl_->threads.reserve(static_cast<std::size_t>(impl_->threadCount));
    try {
        for (std::int32_t i = 0; i < impl_->threadCount; ++i)
            impl_->threads.emplace_back([impl = impl_.get()]() { impl->RunThread(); });
    } catch (...) {
        impl_->StopAndJoin();
        throw;
    }
}

ServiceThreadPool::~ServiceThreadPool()
{
    impl_->StopAndJoin();
    impl_->workGuard.reset();
    // The io_context goes with impl_ and destroys the queued handlers unrun.
}

void ServiceThreadPool::ThrowIfStopped() const
{
    if (IsStopped()) {
        auto message = Pal::MessageStream();
        message << "Service stopped: " << impl_->name;
        Pal::ThrowRuntimeException(message);
    }
}

bool ServiceThreadPool::IsStopped() const
{
    return impl_->ioContext.stopped();
}

void ServiceThreadPool::Stop()
{
    if (!impl_->ioContext.stopped())
        impl_->ioContext.stop();
}

const std::string& ServiceThreadPool::GetName() const
{
    return impl_->name;
}

std::int32_t ServiceThreadPool::GetThreadCount() const
{
    return impl_->threadCount;
}

boost::asio::io_context& ServiceThreadPool::GetIoContext()
{
    return impl_->ioContext;
}

} // namespace Veltrane::Core::Common::Channel
