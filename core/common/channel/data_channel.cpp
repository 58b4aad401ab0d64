/*
 * Builds, opens, steers and closes a channel whose working state lives in a shared Impl. The
 * expected order is SetTributary, then one Open, then Close, which the destructor also calls. Open
 * fills the Impl, starts the tributary and then a network-I/O thread that holds its own reference
 * to the Impl. Two flags steer the end: running tells the tasks to go on, while open tells Close
 * whether there is anything to undo.
 */
#include "core/common/channel/data_channel.h"

#include "core/common/channel/data_channel_impl.h"
#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/threading/annotated_mutex.h"

#include <algorithm>

namespace Veltrane::Core::Common::Channel {
namespace {

// The mutex lets channels be constructed on several threads at once without sharing a number. The
// first name is NetworkSegmentIO_0.
std::string NextNetworkWorkerName()
{
    static Pal::Threading::Mutex mutex;
    static std::uint32_t counter GUARDED_BY(mutex) = 0;
    Pal::Threading::LockGuard lock(mutex);
    return "NetworkSegmentIO_" + std::to_string(counter++);
}

} // namespace

// The worker is declared before impl_ in the class and so exists when its raw pointer is passed to
// the Impl.
DataChannel::DataChannel(const boost::optional<Types::Network::BandwidthBitsPerSecond>& maximumBandwidth,
                         std::shared_ptr<Segments::ISegmentProcessor> segmentProcessor,
                         const boost::optional<Pal::IO::FileOwner>& fileOwner, std::uint32_t creatorSide)
    : networkWorker_(std::make_unique<ServiceThreadPool>(1, NextNetworkWorkerName())),
      impl_(std::make_shared<Impl>(maximumBandwidth, std::move(segmentProcessor), fileOwner, creatorSide,
                                   networkWorker_.get()))
{
    Pal::ThrowIfNull(impl_->segmentProcessor.get(), "segmentProcessor");
}

// The worker is reset by hand because members go in reverse order of declaration: impl_ would
// otherwise be released before the worker was joined.
DataChannel::~DataChannel()
{
    Close();
    // Joins the worker; a network task still waiting sees the cleared
    // running flag within its wait slice.
    networkWorker_.reset();
}

void DataChannel::SetTributary(std::unique_ptr<ITributary>&& tributary, EndOfTransferCallback&& onEndOfTransfer)
{
    impl_->tributary = std::move(tributary);
    impl_->onEndOfTransfer = std::move(onEndOfTransfer);
    // The shared pointer converts to a weak one here, so the callbacks can reach the Impl without
    // owning it.
    impl_->SetupSendReceiveCallbacks(impl_);
}

void DataChannel::Open(const Types::Identifiers::SessionID& sessionID, const std::string& userName,
                       const std::string& sourceLabel, const std::string& destinationLabel,
                       const std::string& reportText, bool simulated, std::uint32_t dataTransferDirection,
                       std::uint32_t networkDirection, const Types::Identifiers::TransferID& transferID,
                       Filer::WorkUnitList&& plan)
{
    // Does nothing on a channel that is not open. On one that is, the running transfer is ended
    // before the check below refuses the second open.
    Close();
    Impl& impl = *impl_;
    if (impl.openedOnce)
        Pal::ThrowRuntimeException("A data channel is opened only once.");
    Pal::ThrowIfNull(impl.tributary.get(), "tributary");
    // Set after the tributary check, so a call without a tributary does not use up the one open. A
    // failure further down does.
    impl.openedOnce = true;

    impl.networkDirection = networkDirection;
    impl.dataTransferDirection = dataTransferDirection;
    impl.sessionID = sessionID;
    impl.runTransferID = transferID;
    impl.userName = userName;
    impl.sourceLabel = sourceLabel;
    impl.destinationLabel = destinationLabel;
    impl.reportText = reportText;
    impl.simulated = simulated;
    impl.plan = std::move(plan);
    {
        // Last: a status query sees the transfer only once its plan is in.
        Pal::Threading::LockGuard lock(impl.mutex);
        impl.transferID = transferID;
    }
    impl.segmentState.Clear();
    impl.segmentState.owner = impl.fileOwner;
    impl.pool.Initialise(Filer::DefaultSegmentSize(), Filer::DefaultSegmentSize());
    std::future<void> startedFuture;
    try {
        impl.tributary->Start(transferID, impl.maximumBandwidth, impl.plan);
        // Must be set before the thread starts, or the run's tasks could take the cleared flag for
        // a stop.
        impl.running = true;
        // The thread owns the promise: Open may return before set_value has
        // finished with it.
        std::promise<void> started;
        // The future is taken before the promise moves into the thread, since the moved-from
        // promise can no longer supply it.
        startedFuture = started.get_future();
        networkIOThread_ = std::thread(
            [self = impl_, started = std::move(started)]() mutable { Impl::RunNetworkIOTask(self, started); });
    } catch (...) {
        // Close stops only a channel that opened: nothing started here may
        // stay running.
        impl.running = false;
        // A failing Stop is swallowed here so that the caller gets the exception that made the
        // open fail.
        try {
            impl.tributary->Stop();
        } catch (const std::exception&) {
        }
        throw;
    }
    // Uses wait, not get, so it returns once the promise is fulfilled or destroyed, and rethrows
    // nothing.
    startedFuture.wait();
    // Set last: until then Close returns at once, and the handler above does the cleaning up.
    impl.open = true;
}

void DataChannel::SetBandwidthLimit(const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit)
{
    if (limit && limit->GetBitsPerSecond() < 1)
        Pal::ThrowRuntimeException("If specified, the bandwidth limit in Kbits must be greater than zero.");
    const auto& maximum = impl_->maximumBandwidth;
    boost::optional<Types::Network::BandwidthBitsPerSecond> effective = limit ? limit : maximum;
    // With a maximum of 8,000,000, a request for 10,000,000 becomes 8,000,000 and one for
    // 5,000,000 stays. No request means the maximum, and neither means unlimited.
    if (limit && maximum && maximum->GetBitsPerSecond() < limit->GetBitsPerSecond())
        effective = maximum;
    if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Detail)) {
        if (effective)
            Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Detail, "Dynamically updating bandwidth to: " +
                                           std::to_string(effective->GetBitsPerSecond()));
        else
            Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Detail, "Dynamically setting unlimited bandwidth");
    }
    if (impl_->tributary)
        impl_->tributary->SetBandwidthLimit(effective);
}

void DataChannel::ResetThroughput()
{
    if (impl_->tributary)
        impl_->tributary->ResetThroughput();
}

std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset> DataChannel::GetFileEntries(
    std::int32_t maximumCount) const
{
    const auto& files = impl_->plan.GetFiles();
    // Must precede the cast below: -1 as a size_t would be huge, and min would then return the
    // whole list.
    if (maximumCount < 1)
        return {};
    const auto count = std::min(files.size(), static_cast<std::size_t>(maximumCount));
    return {files.begin(), files.begin() + static_cast<std::ptrdiff_t>(count)};
}

bool DataChannel::IsOpen() const
{
    return impl_->open.load();
}

std::uint32_t DataChannel::GetNetworkDirection() const
{
    return impl_->networkDirection.load();
}

bool DataChannel::WaitForEnd(std::chrono::milliseconds timeout) const
{
    Pal::Threading::UniqueLock lock(impl_->endMutex);
    // The predicate makes the wait return at once for a run that has already ended and ignores
    // spurious wake-ups.
    return impl_->endWakeUp.wait_for(lock, timeout, [this]() REQUIRES(impl_->endMutex) { return impl_->runEnded; });
}

const std::string& DataChannel::GetNetworkWorkerName() const
{
    return networkWorker_->GetName();
}

void DataChannel::Close()
{
    Impl& impl = *impl_;
    if (!impl.open.load())
        return;
    impl.open = false;
    // Cleared before Notify, so that whoever it wakes finds the flag already down.
    impl.running = false;
    impl.logic.Notify();
    try {
        networkWorker_->Stop();
        if (impl.tributary)
            impl.tributary->Stop();
    } catch (const std::exception&) {
    }
    // The join comes after the worker and the tributary are told to stop, so the thread is not
    // left waiting for either.
    if (networkIOThread_.joinable()) {
        try {
            networkIOThread_.join();
        } catch (const std::exception&) {
        }
    }
    impl.logic.Reset();
    ClearTransferStatus();
    try {
        // Only after the join, because until then the run may still be using these files.
        impl.segmentState.CloseAll();
    } catch (const std::exception&) {
    }
}

} // namespace Veltrane::Core::Common::Channel
