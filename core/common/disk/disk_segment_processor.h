#pragma once

#include "core/common/segments/file_handle_holder.h"
#include "core/common/segments/segment_processor.h"
#include "pal/diagnostics/non_copyable.h"

#include <memory>

namespace Veltrane::Core::Common::Disk {

class DiskSegmentProcessorImplementation;

// Whether the receiving end follows symbolic links in the paths it writes. A
// client's own destination may well sit behind one (a linked home folder); a
// server's shares hold none once a request's path is checked, and one that a
// local user plants there while a transfer runs must lead nowhere outside
// the share, so the server's processors follow none.
enum class FollowLinks { Yes, No };

// The disk half of data channels: one worker thread, "DiskSegmentProcessor",
// that reads segments from files and writes them to part files, finalizing
// each received file after its last unit. All per-transfer state is the
// caller's AdditionalSegmentState, so one processor serves any number of
// transfers. With simulated I/O nothing on disk is created, opened, read,
// written or removed.
class DiskSegmentProcessor : public Segments::ISegmentProcessor, private Pal::NonCopyable {
public:
    // With FollowLinks::No a link in any folder of a received file's path
    // fails the write, or the rename that finishes the file, and no folder
    // or file is made, renamed or changed where it points.
    DiskSegmentProcessor(bool simulatedIO, Segments::FileCompletedCallback&& onFileCompleted,
                         FollowLinks followLinks = FollowLinks::Yes);
    // The source is left without an implementation: its operations then
    // fail with "Object disposed.".
    DiskSegmentProcessor(DiskSegmentProcessor&& other) noexcept;
    DiskSegmentProcessor& operator=(DiskSegmentProcessor&& other) noexcept;
    // Stops the worker and waits for a running task first.
    ~DiskSegmentProcessor() override;

    // Fail with "Service stopped: DiskSegmentProcessor" once stopped.
    SegmentFuture EnqueueWriteSegmentToDisk(const Filer::FilerWorkUnitList& units,
                                            std::shared_ptr<Segments::SegmentBuffer> segment,
                                            const Types::Identifiers::TransferID& transferID,
                                            Segments::AdditionalSegmentState* state, std::atomic<bool>& running,
                                            std::function<void()>&& notification) override;
    SegmentFuture EnqueueReadSegmentFromDisk(const Filer::FilerWorkUnitList& units,
                                             std::shared_ptr<Segments::SegmentBuffer> segment,
                                             const Types::Identifiers::TransferID& transferID,
                                             Segments::AdditionalSegmentState* state, std::atomic<bool>& running,
                                             std::function<void()>&& notification) override;
    bool IsSimulated() const override;

    // A running task completes; queued tasks never run (their futures then
    // report a broken promise when the processor goes).
    void Stop();

private:
    DiskSegmentProcessorImplementation& Implementation() const;

    std::unique_ptr<DiskSegmentProcessorImplementation> impl_;
};

} // namespace Veltrane::Core::Common::Disk
