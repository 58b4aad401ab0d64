// The transfer's state and the status the channel reports of it.

#include "core/common/channel/data_channel_impl.h"
#include "core/types/network/bandwidth_bytes_per_second.h"

namespace Veltrane::Core::Common::Channel {

// The state change of a run, under the mutex: entering Running starts
// the clock, leaving it stops it, so elapsed time counts Running only.
void DataChannel::Impl::ChangeState(std::uint32_t state)
{
    Pal::Threading::LockGuard lock(mutex);
    const std::uint32_t current = transferState.load();
    // A repeated state must not touch the clock: a second call with Running would otherwise move
    // startTime and start a stopwatch that is already going.
    if (state == current)
        return;
    if (state == TransferState::Running) {
        startTime = Pal::Time::DateTimeOffset::Now();
        stopwatch.Start();
    } else if (current == TransferState::Running) {
        stopwatch.Stop();
    }
    // Set while the mutex is still held, so GetStatus, which takes the same mutex, never pairs the
    // new state with the clock of the old one.
    transferState = state;
}

// Takes the mutex itself, unlike the status helpers below, which rely on their caller's lock. An
// empty text means that there is no transfer ID, and RunNetworkIOTask words its trace by that.
std::string DataChannel::Impl::TransferIDText() const
{
    Pal::Threading::LockGuard lock(mutex);
    return transferID ? transferID->ToString() : std::string();
}

// A sending end reports what its receiving peer reported, when it did.
// Under the mutex.
bool DataChannel::Impl::CopyStoredStatus(TransferStatusRecord& record) const
{
    if (!storedStatus)
        return false;
    const TransferStatusRecord& stored = *storedStatus;
    record.transferID = stored.transferID;
    record.transferName = stored.transferName;
    record.sourceLabel = stored.sourceLabel;
    record.destinationLabel = stored.destinationLabel;
    record.elapsedTime = stored.elapsedTime;
    record.startTime = stored.startTime;
    record.bytesTransferred = stored.bytesTransferred;
    record.transferState = stored.transferState;
    record.totalBytes = stored.totalBytes;
    record.receiveBandwidth = stored.receiveBandwidth;
    // The one field not taken from the stored record: whatever direction the peer reported, a
    // sending end shows Download.
    record.dataTransferDirection = DataTransferDirection::Download;
    return true;
}

// A receiving end reports its own progress. Under the mutex, with a
// transfer ID.
std::int64_t DataChannel::Impl::BytesTransferred(std::uint32_t state) const
{
    // With a stream of 1000 bytes and 200 resumed, Preparing gives 200, a run with 600 bytes in
    // completed segments and 50 in the current one gives 850, and Completed gives 1200, the same
    // as totalBytes in FillLiveStatus.
    std::int64_t moved = 0;
    if (state == TransferState::Completed)
        moved = plan.GetStreamLength();
    else if (state != TransferState::Preparing)
        moved = static_cast<std::int64_t>(logic.GetCompletedSegmentBytes()) +
                (tributary ? tributary->GetCurrentSegmentBytes() : 0);
    return plan.GetResumedBytes() + moved;
}

void DataChannel::Impl::FillLiveStatus(TransferStatusRecord& record) const
{
    // Read once, so that the byte count and the reported state belong together.
    const std::uint32_t state = transferState.load();
    record.bytesTransferred = BytesTransferred(state);
    record.totalBytes = plan.GetStreamLength() + plan.GetResumedBytes();
    // Needs an ID to be present; GetStatus checks that under the same lock.
    record.transferID = *transferID;
    record.transferName = plan.GetName();
    record.sourceLabel = sourceLabel;
    record.destinationLabel = destinationLabel;
    record.dataTransferDirection = dataTransferDirection;
    record.elapsedTime = stopwatch.ElapsedMilliseconds();
    record.startTime = startTime;
    record.transferState = state;
    record.receiveBandwidth = Types::Network::BandwidthBytesPerSecond(tributary ? tributary->GetThroughput() : 0.0);
}

void DataChannel::MarkTransferStarted()
{
    // The run itself only enters Preparing, so the time before this call stays out of the elapsed
    // time.
    impl_->ChangeState(TransferState::Running);
}

// Answers false, with the record untouched, when there is no transfer ID or when a sending end has
// no stored status. One lock covers the check and the filling, so ClearTransferID cannot empty the
// ID in between.
bool DataChannel::GetStatus(TransferStatusRecord& record) const
{
    const Impl& impl = *impl_;
    Pal::Threading::LockGuard lock(impl.mutex);
    if (!impl.transferID)
        return false;
    if (impl.networkDirection == NetworkDirection::Send)
        return impl.CopyStoredStatus(record);
    impl.FillLiveStatus(record);
    return true;
}

void DataChannel::SetTransferStatus(TransferStatusRecord record)
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    impl_->storedStatus = std::move(record);
}

// A sending end's GetStatus answers false from here until SetTransferStatus stores another record.
void DataChannel::ClearTransferStatus()
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    impl_->storedStatus = boost::none;
}

boost::optional<Types::Identifiers::TransferID> DataChannel::GetTransferID() const
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    return impl_->transferID;
}

// Ends status reports on both ends, but a run's disk work and its end-of-transfer record go on
// under runTransferID.
void DataChannel::ClearTransferID()
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    impl_->transferID = boost::none;
}

std::uint32_t DataChannel::GetTransferState() const
{
    return impl_->transferState.load();
}

} // namespace Veltrane::Core::Common::Channel
