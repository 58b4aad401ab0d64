/*
 * Tests a request processor against an in-memory channel instead of a network connection. A test
 * queues the peer's pieces first, then calls Process, which sends through one of the channel's
 * functions and reads the answer through the other. The channel logs both directions under one
 * mutex, so a test can check what was sent and how sends and reads were ordered, even across
 * threads. Failures are compared by their full message text, and the processor's state afterwards
 * shows whether the connection may still be used.
 */
#include "core/client/rpc_request_processor.h"

#include "core/common/rpc/envelope.h"
#include "core/common/rpc/protocol/control/session_messages.h"
#include "pal/network/ssl_stream_exception.h"
#include "support/failure_text.h"
#include "support/trace_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Veltrane::Core::Client::Detail {
namespace {

namespace Control = Common::Rpc::Protocol::Control;

// The channel as the processor's two functions see it: what was sent, in
// order, and the pieces the peer delivers, each after its delay; an empty
// piece is the peer closing the connection.
class FakeChannel {
public:
    struct Piece {
        std::string text;
        // Slept through after the piece has left the queue, so the delays of successive pieces add
        // up.
        std::chrono::milliseconds delay{0};
    };

    // Appends to whatever is still unread, so a test can queue answers before the request or add
    // more between two calls.
    void Deliver(std::vector<Piece> pieces)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& piece : pieces)
            pieces_.push_back(std::move(piece));
        changed_.notify_all();
    }
    std::vector<std::string> Sent() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }
    // Sent texts, with the pieces read so far between them.
    std::vector<std::string> Events() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

    // The returned function keeps a pointer to this channel, so the channel must outlive the
    // processor that holds it and must stay at the same address.
    RpcRequestProcessor::SendFunction SendFunction()
    {
        return [this](const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex_);
            sent_.push_back(text);
            events_.push_back("sent");
        };
    }
    RpcRequestProcessor::ReceiveFunction ReceiveFunction()
    {
        return [this]() {
            std::unique_lock<std::mutex> lock(mutex_);
            // Pieces queued before the call are taken at once, because the condition is checked
            // before waiting. After ten seconds without a piece the result is an empty string,
            // which reads like a closed connection, so a missing piece ends the wait instead of
            // hanging the test.
            if (!changed_.wait_for(lock, std::chrono::seconds(10), [this] { return !pieces_.empty(); }))
                return std::string();
            Piece piece = std::move(pieces_.front());
            pieces_.pop_front();
            // The lock is released during the delay so that another thread can send or look at the
            // log meanwhile. A request sent too early therefore shows up before this "read"
            // instead of being held back by the channel itself.
            lock.unlock();
            std::this_thread::sleep_for(piece.delay);
            lock.lock();
            events_.push_back("read");
            return piece.text;
        };
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece> pieces_;        // guarded by mutex_
    std::vector<std::string> sent_;   // guarded by mutex_
    std::vector<std::string> events_; // guarded by mutex_
};

// Builds a complete, well-formed answer; boost::none gives one that names no request.
std::string ResponseWithID(const boost::optional<Pal::Guid>& messageID)
{
    Control::CloseControllerResponse response;
    response.messageID = messageID;
    response.softwareVersion = Common::Rpc::GetCurrentSoftwareVersion();
    return Control::WriteCloseControllerResponse(response);
}

template <typename Action>
std::string StreamFailureOf(Action&& action)
{
    return TestSupport::FailureOfKind<Pal::Network::SslStreamException>("stream failure", action);
}

class RpcRequestProcessorTest : public testing::Test {
protected:
    // Must stay declared before processor_, whose initializer takes its functions from this
    // channel.
    FakeChannel channel_;
    RpcRequestProcessor processor_{channel_.SendFunction(), channel_.ReceiveFunction()};
};

TEST_F(RpcRequestProcessorTest, SendsTheRequestAndReturnsItsParsedResponse)
{
    const Pal::Guid id = Pal::Guid::NewGuid();
    channel_.Deliver({{ResponseWithID(id)}});
    const Common::Rpc::PackagedResult result = processor_.Process("request text", id);
    EXPECT_STREQ(result.GetPayload()->Name(), "closeController");
    EXPECT_EQ(channel_.Sent(), std::vector<std::string>{"request text"});
}

TEST_F(RpcRequestProcessorTest, AStoppedProcessorSendsNothing)
{
    processor_.Stop();
    EXPECT_TRUE(processor_.IsStopped());
    try {
        processor_.Process("request text");
        FAIL() << "no failure";
    } catch (const Pal::RuntimeException& e) {
        EXPECT_STREQ(e.what(), "Service stopped: RpcRequestProcessor");
    }
    EXPECT_TRUE(channel_.Sent().empty());
}

TEST_F(RpcRequestProcessorTest, AServerExceptionIsAnAnswerNotAFailure)
{
    // This answer is built without any messageID although the request has one, and the processor
    // still accepts it.
    channel_.Deliver({{Common::Rpc::MakeExceptionResponse("Internal Server Error.", "std::exception")}});
    const Common::Rpc::PackagedResult result = processor_.Process("request text", Pal::Guid::NewGuid());
    EXPECT_STREQ(result.GetPayload()->Name(), "exception");
    EXPECT_FALSE(processor_.IsOutOfStep());
}

TEST_F(RpcRequestProcessorTest, AResponseMayArriveInManyPieces)
{
    const Pal::Guid id = Pal::Guid::NewGuid();
    const std::string text = ResponseWithID(id);
    const std::size_t endTag = text.find("</data>");
    // The cuts fall after 20 characters and inside the closing tag: the second piece ends with
    // "</d" and the third starts with "ata>". With the tag at 200, the pieces cover 0-19, 20-202
    // and 203 to the end.
    channel_.Deliver({{text.substr(0, 20)}, {text.substr(20, endTag + 3 - 20)}, {text.substr(endTag + 3)}});
    EXPECT_STREQ(processor_.Process("request", id).GetPayload()->Name(), "closeController");
}

// Each failure leaves the connection out of step: the next call fails at
// once and nothing more is sent on it.
TEST_F(RpcRequestProcessorTest, AnExchangeThatBrokeOffIsNeverFollowedByAnother)
{
    struct Case {
        const char* name;
        std::vector<FakeChannel::Piece> pieces;
        std::string failure;
    };
    const Pal::Guid id = Pal::Guid::NewGuid();
    const Pal::Guid other = Pal::Guid::NewGuid();
    const std::vector<Case> cases = {
        {"peer closed", {{""}}, "Could not read string from remote connection."},
        {"not a document", {{"garbage"}}, "Erroneous RPC data read"},
        {"answer to another request",
         {{ResponseWithID(other)}},
         "Response to another request: expected messageID " + id.ToString() + ", received " + other.ToString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own channel and processor, since a processor that has failed once
        // refuses later requests.
        FakeChannel channel;
        RpcRequestProcessor processor(channel.SendFunction(), channel.ReceiveFunction());
        channel.Deliver(c.pieces);
        EXPECT_EQ(StreamFailureOf([&] { processor.Process("first", id); }), c.failure);
        EXPECT_TRUE(processor.IsOutOfStep());
        // A valid answer is waiting this time, so the second failure can come only from the
        // processor's remembered state, not from the channel.
        channel.Deliver({{ResponseWithID(id)}});
        EXPECT_EQ(StreamFailureOf([&] { processor.Process("second", id); }),
                  "The control connection broke off in an earlier request and is not used again.");
        EXPECT_EQ(channel.Sent(), std::vector<std::string>{"first"});
    }
}

TEST_F(RpcRequestProcessorTest, AResponseWithoutMessageIDIsTakenAsItIs)
{
    // The request does carry an ID; only an answer with a different ID counts as a mismatch, not
    // one with none.
    channel_.Deliver({{ResponseWithID(boost::none)}});
    EXPECT_NO_THROW(processor_.Process("request", Pal::Guid::NewGuid()));
    EXPECT_FALSE(processor_.IsOutOfStep());
}

TEST_F(RpcRequestProcessorTest, CallsFromTwoThreadsDoNotInterleave)
{
    const Pal::Guid first = Pal::Guid::NewGuid();
    const Pal::Guid second = Pal::Guid::NewGuid();
    const std::string firstText = ResponseWithID(first);
    // The first answer comes in two slow pieces; the second request must
    // wait for both.
    channel_.Deliver({{firstText.substr(0, 30), std::chrono::milliseconds(100)},
                      {firstText.substr(30), std::chrono::milliseconds(100)},
                      {ResponseWithID(second)}});
    std::thread other([&] { processor_.Process("first", first); });
    // Makes sure "first" is on its way before "second" is tried; otherwise either thread could go
    // first and the pieces would reach the wrong request.
    while (channel_.Sent().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    processor_.Process("second", second);
    other.join();
    // An overlapping second request would put its "sent" before the second "read".
    EXPECT_EQ(channel_.Events(), (std::vector<std::string>{"sent", "read", "read", "sent", "read"}));
}

TEST_F(RpcRequestProcessorTest, TracesEachSecondOfWaitingAtLevelFourOnly)
{
    // Both rounds share one processor, so the first exchange must leave it usable for the next.
    for (const int level : {4, 3}) {
        SCOPED_TRACE(level);
        TestSupport::TraceCapture trace(level);
        const Pal::Guid id = Pal::Guid::NewGuid();
        // At 1300 ms one full second passes before the answer and a second one does not, so
        // exactly one waiting line is expected at level 4.
        channel_.Deliver({{ResponseWithID(id), std::chrono::milliseconds(1300)}});
        processor_.Process("request", id);
        std::size_t waits = 0;
        // Counts by level and exact text, so other lines traced during the exchange do not matter.
        for (const auto& [lineLevel, text] : trace.Lines())
            waits += lineLevel == 4 && text == "Waiting for RPC to complete." ? 1 : 0;
        EXPECT_EQ(waits, level == 4 ? 1u : 0u);
    }
}

} // namespace
} // namespace Veltrane::Core::Client::Detail
