#pragma once

// The state of a DataChannel, shared by the files that implement its
// parts. Not for users of the channel.

#include "core/common/channel/data_channel.h"
#include "core/common/channel/send_receive_logic.h"
#include "core/common/channel/service_thread_pool.h"
#include "core/common/channel/tributary.h"
#include "core/common/filer/work_unit_list.h"
#include "core/common/segments/additional_segment_state.h"
#include "core/common/segments/segment_buffer.h"
#include "core/common/segments/segment_pool.h"
#include "core/common/segments/segment_processor.h"
#include "pal/threading/annotated_mutex.h"
#include "pal/time/date_time_offset.h"
#include "pal/time/stopwatch.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <utility>

namespace Veltrane::Core::Common::Channel {

struct DataChannel::Impl {
    using Segment = std::shared_ptr<Segments::SegmentBuffer>;
    using SegmentFuture = std::future<Segment>;

    // A network task looks at the running flag at least this often.
    static constexpr std::chrono::seconds NetworkWaitSlice{1};
    // The wait for a file's modification second to pass looks at the
    // running flag at least this often, so that a close never waits for it.
    static constexpr std::chrono::milliseconds SettlingWaitSlice{10};

    Impl(const boost::optional<Types::Network::BandwidthBitsPerSecond>& maximum,
         std::shared_ptr<Segments::ISegmentProcessor> processor, const boost::optional<Pal::IO::FileOwner>& owner,
         std::uint32_t creator, ServiceThreadPool* worker)
        : segmentProcessor(std::move(processor)),
          networkWorker(worker),
          startTime(Pal::Time::DateTimeOffset::Now()),
          fileOwner(owner),
          maximumBandwidth(maximum),
          creatorSide(creator)
    {
    }

    // The segments between disk and network (data_channel_segment_io.cpp).
    void SetupSendReceiveCallbacks(const std::weak_ptr<Impl>& weak);
    SegmentFuture EnqueueDiskRead(Segment&& segment, std::function<void()>&& notice);
    void AwaitSettledSources(const Filer::FilerWorkUnitList& units) const;
    SegmentFuture EnqueueDiskWrite(Segment&& segment, std::function<void()>&& notice);
    SegmentFuture SubmitNextWriteWhenSendingToNetwork(const std::weak_ptr<Impl>& weak, Segment&& segment,
                                                      std::function<void()>&& notice);
    SegmentFuture SubmitNextReadWhenReceivingFromNetwork(const std::weak_ptr<Impl>& weak, Segment&& segment,
                                                         std::function<void()>&& notice);
    static Segment SendSegment(const std::weak_ptr<Impl>& weak, Segment segment);
    static Segment ReceiveSegment(const std::weak_ptr<Impl>& weak, Segment segment);

    // A run on the network-I/O thread and its end (data_channel_run.cpp).
    static void RunNetworkIOTask(const std::shared_ptr<Impl>& self, std::promise<void>& started);
    boost::optional<std::string> RunTransfer(bool sending);
    void EndTransfer(bool sending, const boost::optional<std::string>& failure);
    bool EveryFileFinished() const;
    static std::string CurrentFailureText();
    std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset> CompletedEntries() const;
    std::int64_t BytesReceived() const;
    void NotifyEndOfSendOrReceive(bool sending, const std::string& fault);
    void ReleaseConnection();

    // The transfer's state and status (data_channel_status.cpp).
    void ChangeState(std::uint32_t state);
    std::string TransferIDText() const;
    bool CopyStoredStatus(TransferStatusRecord& record) const REQUIRES(mutex);
    void FillLiveStatus(TransferStatusRecord& record) const REQUIRES(mutex);
    // The bytes a receiving end's status counts as moved: those resumed,
    // the segments done and what has come of the current one.
    std::int64_t BytesTransferred(std::uint32_t state) const;

    const std::shared_ptr<Segments::ISegmentProcessor> segmentProcessor;
    Segments::SegmentPool pool;
    // Owned by the DataChannel, which outlives every network task.
    ServiceThreadPool* const networkWorker;
    // Set by Open before the network-I/O thread starts; read-only after.
    Types::Identifiers::SessionID sessionID;
    // The transfer of the run; the status's transferID below may be
    // cleared while the run goes on.
    Types::Identifiers::TransferID runTransferID;
    std::string userName;
    std::string sourceLabel;
    std::string destinationLabel;
    std::string reportText;
    bool simulated = false;
    std::uint32_t dataTransferDirection = DataTransferDirection::Upload;
    std::atomic<std::uint32_t> networkDirection{NetworkDirection::Send};
    Filer::WorkUnitList plan;

    mutable Pal::Threading::Mutex mutex;
    boost::optional<Types::Identifiers::TransferID> transferID GUARDED_BY(mutex);
    // Changed under mutex, read without it.
    std::atomic<std::uint32_t> transferState{TransferState::Preparing};
    boost::optional<TransferStatusRecord> storedStatus GUARDED_BY(mutex);
    Pal::Time::DateTimeOffset startTime GUARDED_BY(mutex);
    Pal::Time::Stopwatch stopwatch GUARDED_BY(mutex);

    const boost::optional<Pal::IO::FileOwner> fileOwner;
    const boost::optional<Types::Network::BandwidthBitsPerSecond> maximumBandwidth;
    // Set before Open.
    EndOfTransferCallback onEndOfTransfer;
    std::unique_ptr<ITributary> tributary;
    // The disk segment processor's while a run's disk tasks are outstanding,
    // the network-I/O thread's at the end of the run, Close's after that.
    Segments::AdditionalSegmentState segmentState;
    SendReceiveLogic logic;
    // Set by Open, cleared by Close and when the run ends; disk tasks read it.
    std::atomic<bool> running{false};
    const std::uint32_t creatorSide;
    // The owner's thread only.
    std::atomic<bool> open{false};
    bool openedOnce = false;

    mutable Pal::Threading::Mutex endMutex;
    mutable std::condition_variable endWakeUp;
    bool runEnded GUARDED_BY(endMutex) = false;
};

} // namespace Veltrane::Core::Common::Channel
