#pragma once

#include "core/common/channel/transfer_status_record.h"
#include "core/types/identifiers.h"
#include "core/types/io/absolute_file_information_with_resume_offset.h"
#include "core/types/network/bandwidth_bits_per_second.h"
#include "pal/diagnostics/non_copyable.h"
#include "pal/io/file_owner.h"

#include <boost/optional.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Veltrane::Core::Types::Transfer {
class TransferData;
}
namespace Veltrane::Core::Common::Filer {
class WorkUnitList;
}
namespace Veltrane::Core::Common::Segments {
class ISegmentProcessor;
}

namespace Veltrane::Core::Common::Channel {

class ITributary;
class ServiceThreadPool;

// Which end made a data channel.
namespace CreatorSide {
constexpr std::uint32_t Client = 0;
constexpr std::uint32_t Server = 1;
} // namespace CreatorSide

// Moves the file data of one transfer between the disk and one tributary,
// the same class on both ends. Segments cross the tributary in sequence
// order 0, 1, 2, ... with no header: both ends hold the same work-unit plan.
// It owns eight 32 MiB segment buffers, the scheduling of reads and writes,
// the tributary, a one-thread network worker ("NetworkSegmentIO_" and a
// process-wide number) and a network-I/O thread per open; the disk segment
// processor it is given may serve other channels too.
//
// A receiving end reaches TransferState::Completed only when every segment was
// written, every file took its final name and nothing failed, also not while
// the run ended; the disk work of a run is over before its end is reported
// and before its files are closed. The end-of-transfer callback runs once per
// run, on the network-I/O thread, at the receiving end only and never for a
// simulated transfer; it must not close the channel. A standard exception
// from it is traced at level 4 and leaves the transfer's state alone; any
// other aborts the transfer.
//
// When a run ends, its threads end with it (the channel stays open for its
// final status), and a run that ended aborted disconnects its tributary, so
// that the peer ends at once instead of waiting for data that never comes.
class DataChannel : private Pal::NonCopyable {
public:
    using EndOfTransferCallback =
        std::function<void(const Types::Transfer::TransferData&,
                           const std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset>&,
                           const std::string&)>;

    // creatorSide: a CreatorSide (recorded only).
    DataChannel(const boost::optional<Types::Network::BandwidthBitsPerSecond>& maximumBandwidth,
                std::shared_ptr<Segments::ISegmentProcessor> segmentProcessor,
                const boost::optional<Pal::IO::FileOwner>& fileOwner, std::uint32_t creatorSide);
    // Closes, then stops and joins the network worker.
    ~DataChannel();

    // Before Open. Replaces an earlier tributary and callback.
    void SetTributary(std::unique_ptr<ITributary>&& tributary, EndOfTransferCallback&& onEndOfTransfer);
    // Starts the transfer; a channel is opened once ("A data channel is
    // opened only once." for a second time). An open that fails leaves its
    // tributary stopped.
    void Open(const Types::Identifiers::SessionID& sessionID, const std::string& userName,
              const std::string& sourceLabel, const std::string& destinationLabel, const std::string& reportText,
              bool simulated, std::uint32_t dataTransferDirection, std::uint32_t networkDirection,
              const Types::Identifiers::TransferID& transferID, Filer::WorkUnitList&& plan);
    // TransferState::Running; wired to the tributary's first data.
    void MarkTransferStarted();

    // False, leaving the record alone, without a transfer ID, and at a
    // sending end without a stored status. The record's mount point and
    // network direction stay as the caller set them.
    bool GetStatus(TransferStatusRecord& record) const;
    void SetTransferStatus(TransferStatusRecord record);
    void ClearTransferStatus();
    // The smaller of the request and the maximum given at construction.
    // Fails with "If specified, the bandwidth limit in Kbits must be greater
    // than zero." below 1 bit per second.
    void SetBandwidthLimit(const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit);
    void ResetThroughput();
    // The first entries of the plan's file list.
    std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset> GetFileEntries(std::int32_t maximumCount) const;

    bool IsOpen() const;
    boost::optional<Types::Identifiers::TransferID> GetTransferID() const;
    std::uint32_t GetNetworkDirection() const;
    void ClearTransferID();
    // A TransferState.
    std::uint32_t GetTransferState() const;
    // Waits until the run of the open transfer has ended (its state is then
    // final); false when the time passed first or the channel never opened.
    bool WaitForEnd(std::chrono::milliseconds timeout) const;
    const std::string& GetNetworkWorkerName() const;

    // Stops the transfer, waits for its network-I/O thread (and so for the
    // run's disk work) and closes the files still held open (part files keep
    // their names). A network task may still be ending its one-second wait:
    // the destructor waits for that. Swallows failures; safe when not open
    // and more than once.
    void Close();

private:
    struct Impl;

    std::unique_ptr<ServiceThreadPool> networkWorker_;
    std::shared_ptr<Impl> impl_;
    std::thread networkIOThread_;
};

} // namespace Veltrane::Core::Common::Channel
