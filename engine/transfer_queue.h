#pragma once

#include "core/types/identifiers.h"
#include "core/types/job/upload_download.h"

#include <cstddef>
#include <memory>

namespace Veltrane::Engine {

// A client's queue of transfer jobs, first in, first out. The queue owns
// its jobs; the pointers it hands out stay valid until the job is removed
// or the client goes. Runs on the caller's thread, one operation of a
// client at a time.
class ITransferQueue {
public:
    virtual ~ITransferQueue() = default;

    // The queue takes the job (a local client leaves it with the caller).
    virtual void AddJob(std::unique_ptr<Core::Types::Job::IUploadDownload>&& job) = 0;
    // Removes and destroys the queued job with that address and nulls the
    // pointer; nothing when no queued job has it.
    virtual void RemoveJob(Core::Types::Job::IUploadDownload*& job) = 0;
    // The first job, or null ("Null pointer: transfer" for a null out-pointer).
    virtual bool TryGetFirstJob(Core::Types::Job::IUploadDownload** job) = 0;
    // The first job whose transfer ID is set and equal ("Null pointer: ret").
    virtual bool TryFindJobByTransferID(const Core::Types::Identifiers::TransferID& transferID,
                                        Core::Types::Job::IUploadDownload** job) = 0;
    virtual std::size_t GetJobCount() = 0;
};

} // namespace Veltrane::Engine
