#pragma once

#include "core/common/channel/tributary.h"
#include "pal/diagnostics/non_copyable.h"

#include <boost/optional.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace Pal::Network {
class NetworkError;
}

namespace Veltrane::Core::Common::Channel {

// A segment operation fails once its connection has moved no byte for this
// long, and the last segment once its peer has acknowledged nothing more
// for this long: a peer that went silent, stopped reading or stopped
// acknowledging cannot hold a transfer.
constexpr std::chrono::seconds DataConnectionIdleLimit{60};
// For tests: another limit for the tributaries started from now on; none
// gives back the constant.
void SetDataConnectionIdleLimitForTests(const boost::optional<std::chrono::milliseconds>& limit);
// The limit that the tributaries started now take.
std::chrono::milliseconds GetDataConnectionIdleLimit();

// A tributary over any byte stream, given as a write and a read function
// (count or a negative value, with the error record filled). It owns no
// connection: its creator closes that after stopping the tributary. One
// worker thread of its own performs one posted segment operation at a time,
// straight from and into the segment's memory.
//
// Failure texts begin with "Tributary: " and the transfer ID.
class StreamTributary : public ITributary, private Pal::NonCopyable {
public:
    using WriteFunction = std::function<int(const void*, int, Pal::Network::NetworkError*)>;
    using ReadFunction = std::function<int(void*, int, Pal::Network::NetworkError*)>;
    // What the connection has taken that the peer has not acknowledged yet
    // (any unit), 0 once all of it arrived, negative when the connection
    // failed first. Given for connections that drop unsent data when they
    // are closed: the last segment of a transfer then counts as sent only
    // when the peer has all of it, so the owner may close the connection
    // once the sending channel has completed.
    using UnacknowledgedFunction = std::function<int(Pal::Network::NetworkError*)>;
    // Ends the connection from any thread (see ITributary::Disconnect).
    using DisconnectFunction = std::function<void()>;
    // Given when the write or read function lends the segment's bytes to
    // the connection instead of copying them: gets back what the connection
    // still holds of them, or may still write into them, before the segment
    // is handed back. Never throws.
    using TakeBackFunction = std::function<void()>;

    // onFirstData is called once in the tributary's life, after the first
    // read that returned data.
    StreamTributary(std::function<void()>&& onFirstData, WriteFunction&& write, ReadFunction&& read,
                    boost::optional<Types::Network::BandwidthBitsPerSecond> limit,
                    UnacknowledgedFunction&& unacknowledged = {}, DisconnectFunction&& disconnect = {},
                    TakeBackFunction&& takeBack = {});
    // Stops and joins the worker when started.
    ~StreamTributary() override;

    // Stops a running worker first. Keeps the meter, the byte count, the
    // limiter and the first-data flag.
    void Start(const Types::Identifiers::TransferID& transferID,
               const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit,
               const Filer::WorkUnitList& plan) override;
    void Stop() override;
    void Cancel() override;
    // Nothing when no disconnect function was given.
    void Disconnect() override;
    // There is one pending slot, not a queue: posting while an operation is
    // still pending replaces it, whose future then reports a broken promise.
    std::future<TributaryResult> SendSegmentAsync(std::shared_ptr<Segments::SegmentBuffer> segment) override;
    std::future<TributaryResult> ReceiveSegmentAsync(std::shared_ptr<Segments::SegmentBuffer> segment) override;
    double GetThroughput() const override;
    void SetBandwidthLimit(const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit) override;
    std::uint32_t GetCurrentSegmentBytes() const override;
    void ResetCurrentSegmentBytes() override;
    void ResetThroughput() override;

private:
    struct Impl;

    std::shared_ptr<Impl> impl_;
    std::thread worker_;
    bool started_ = false; // the owner's thread only
};

} // namespace Veltrane::Core::Common::Channel
