#pragma once

#include "core/common/rpc/message_reader.h"
#include "core/common/rpc/packaged_result.h"
#include "pal/diagnostics/non_copyable.h"
#include "pal/system/guid.h"

#include <boost/optional.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace Veltrane::Core::Client::Detail {

// Carries out the remote procedure calls of one control connection. Its one
// worker thread ("RpcRequestProcessor") sends a request text, reads the
// whole response document and parses it, while the caller waits in
// one-second slices; calls from several threads therefore reach the
// connection one at a time, in the order they came. It knows nothing of the
// connection itself: it is given a send and a receive function, which only
// its worker calls.
//
// A connection that failed in the middle of an exchange (a failed write or
// read, or a response to another request) is out of step: whatever it
// delivers next could belong to the request that broke off. The processor
// then refuses every later call without touching the connection, so its
// owner replaces both.
class RpcRequestProcessor : private Pal::NonCopyable {
public:
    // Writes a whole request text.
    using SendFunction = std::function<void(const std::string&)>;
    // The next piece of the connection's text; empty once the peer closed.
    using ReceiveFunction = std::function<std::string()>;

    // Starts the worker.
    RpcRequestProcessor(SendFunction send, ReceiveFunction receive,
                        std::size_t maximumResponseSize = Common::Rpc::MessageMaximumSize);
    // Stops and joins the worker; a call posted but not started is
    // dropped, and its caller sees a broken promise.
    ~RpcRequestProcessor();

    // Sends the request and returns its parsed response, or rethrows the
    // failure on the calling thread: Pal::Network::SslStreamException for
    // the connection, Pal::RuntimeException for a response that is no
    // valid envelope. With a message ID, a response that carries another
    // one fails and leaves the processor out of step (an "exception"
    // answer carries none and is taken as it is).
    Common::Rpc::PackagedResult Process(std::string&& requestText,
                                        const boost::optional<Pal::Guid>& messageID = boost::none);

    // From now on every call fails with "Service stopped: RpcRequestProcessor"
    // and sends nothing. Final.
    void Stop();
    bool IsStopped() const;
    // An exchange broke off; every later call fails without sending.
    bool IsOutOfStep() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace Veltrane::Core::Client::Detail
