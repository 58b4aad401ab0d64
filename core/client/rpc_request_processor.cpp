/*
 * Runs each call as a task on a one-thread pool while the calling thread waits on the task's
 * future. Process refuses or posts the call; Impl::Exchange then sends the text, reads the answer,
 * parses it and checks its message ID on the worker, and the result or exception travels back
 * through the future. The outOfStep flag is shared by both sides and is never reset, so one broken
 * exchange ends the use of the processor.
 */
#include "core/client/rpc_request_processor.h"

#include "core/common/channel/service_thread_pool.h"
#include "core/common/rpc/header_fields.h"
#include "pal/diagnostics/trace.h"
#include "pal/network/ssl_stream_exception.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <utility>

namespace Veltrane::Core::Client::Detail {

namespace {

// Sets only how often a waiting caller wakes to trace. It is no timeout: a call waits as long as
// its exchange takes.
constexpr std::chrono::seconds WaitSlice(1);

[[noreturn]] void ThrowOutOfStep()
{
    throw Pal::Network::SslStreamException(
        "The control connection broke off in an earlier request and is not used again.");
}

} // namespace

struct RpcRequestProcessor::Impl {
    Impl(SendFunction sendFunction, ReceiveFunction receiveFunction, std::size_t maximumSize)
        : send(std::move(sendFunction)), receive(std::move(receiveFunction)), maximumResponseSize(maximumSize)
    {
    }

    // On the worker thread. Everything that fails between the first byte
    // sent and the last byte of the response leaves the connection out of
    // step.
    Common::Rpc::PackagedResult Exchange(const std::string& requestText, const boost::optional<Pal::Guid>& messageID)
    {
        // Checked again here because a queued call passed the check in Process earlier. If calls A
        // and B are both posted and A's read fails, B stops here before it sends anything.
        if (outOfStep.load())
            ThrowOutOfStep();
        std::string responseText;
        try {
            send(requestText);
            responseText = Common::Rpc::ReadEntireXmlMessage(receive, maximumResponseSize);
        } catch (...) {
            // Set before the rethrow, so the flag already stands when the caller of the failed
            // request gets its exception.
            outOfStep = true;
            throw;
        }
        // Parsing stays outside the try block: the document has been read to its end by now, so
        // text that fails to parse fails this call alone and leaves the connection usable.
        Common::Rpc::PackagedResult result(std::move(responseText));
        if (messageID)
            CheckPairing(result, *messageID);
        return result;
    }

    // A failure answered by the server carries no message ID; any other
    // response must repeat the request's. One that names another request
    // means earlier answers are still on their way.
    void CheckPairing(const Common::Rpc::PackagedResult& result, const Pal::Guid& messageID)
    {
        const tinyxml2::XMLElement* payload = result.GetPayload();
        if (std::strcmp(payload->Name(), "exception") == 0)
            return;
        const boost::optional<Pal::Guid> received = Common::Rpc::ReadMessageID(payload);
        // A response without a message ID passes. Only an ID that is present and different counts
        // as a mismatch.
        if (received && *received != messageID) {
            outOfStep = true;
            throw Pal::Network::SslStreamException("Response to another request: expected messageID " +
                                                   messageID.ToString() + ", received " + received->ToString());
        }
    }

    const SendFunction send;
    const ReceiveFunction receive;
    const std::size_t maximumResponseSize;
    // Atomic because the worker writes it while calling threads read it.
    std::atomic<bool> outOfStep{false};
    // Last, so that it is joined before the functions its tasks call go.
    Common::Channel::ServiceThreadPool worker{1, "RpcRequestProcessor"};
};

RpcRequestProcessor::RpcRequestProcessor(SendFunction send, ReceiveFunction receive, std::size_t maximumResponseSize)
    : impl_(std::make_unique<Impl>(std::move(send), std::move(receive), maximumResponseSize))
{
}

// Defined here, where Impl is complete, because the unique_ptr has to delete it.
RpcRequestProcessor::~RpcRequestProcessor() = default;

Common::Rpc::PackagedResult RpcRequestProcessor::Process(std::string&& requestText,
                                                         const boost::optional<Pal::Guid>& messageID)
{
    // Comes first, so a processor that is both stopped and out of step reports the stop.
    impl_->worker.ThrowIfStopped();
    if (impl_->outOfStep.load())
        ThrowOutOfStep();
    Impl* impl = impl_.get();
    // The raw pointer stays valid for the task because Impl owns the worker and joins it before
    // its other members go. The text and the message ID are held by the task itself.
    auto future = impl_->worker.Post(
        [impl, text = std::move(requestText), messageID]() { return impl->Exchange(text, messageID); });
    while (future.wait_until(std::chrono::steady_clock::now() + WaitSlice) != std::future_status::ready) {
        if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Detail))
            Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Detail, "Waiting for RPC to complete.");
    }
    return future.get();
}

void RpcRequestProcessor::Stop()
{
    impl_->worker.Stop();
}

bool RpcRequestProcessor::IsStopped() const
{
    return impl_->worker.IsStopped();
}

bool RpcRequestProcessor::IsOutOfStep() const
{
    return impl_->outOfStep.load();
}

} // namespace Veltrane::Core::Client::Detail
