/*
 * Gives upload and download jobs their common data and status logic, leaving Start and IsUpload to
 * the derived class. A derived Start is expected to check IsActiveInCurrentSession, begin the
 * transfer through GetTransfer, and then call SetTransferSessionIDs with the result. The transfer
 * is shared, so a bandwidth set through one job reaches the same object that other jobs may be
 * using.
 */
#pragma once

#include "core/types/job/upload_download.h"

namespace Veltrane::Core::Types::Job {

// What upload and download jobs share. A job has no lock: its owner (the
// client's transfer queue) calls it under the client's mutex.
class UploadDownloadCommon : public IUploadDownload {
public:
    // Not started, no dynamic bandwidth; the start time is now.
    UploadDownloadCommon(const Pal::Guid& veltraneID, const Pal::Guid& clientID, std::string name,
                         std::string sourceLabel, std::string destinationLabel, std::string sourceMountPoint,
                         std::string destinationMountPoint, std::uint32_t numberOfItems,
                         std::shared_ptr<ITransfer> transfer,
                         const boost::optional<Network::BandwidthBitsPerSecond>& proposedBandwidthLimit,
                         bool recursive);
    // Copying is deleted, and that also suppresses the implicit moves, so a job keeps its identity
    // and is handled through pointers.
    UploadDownloadCommon(const UploadDownloadCommon&) = delete;
    UploadDownloadCommon& operator=(const UploadDownloadCommon&) = delete;

    bool IsStarted() const override;
    const Pal::Guid& GetVeltraneID() const override { return veltraneID_; }
    const Pal::Guid& GetClientID() const override { return clientID_; }
    // Empty until the first successful start. It is not cleared when the session ends, so a set ID
    // does not mean that the transfer is still running.
    const boost::optional<Identifiers::TransferID>& GetTransferID() const override { return transferID_; }
    const boost::optional<Identifiers::SessionID>& GetSessionID() const override { return sessionID_; }
    const std::shared_ptr<ITransfer>& GetTransfer() const override { return transfer_; }
    const Pal::Time::DateTimeOffset& GetStartTime() const override { return startTime_; }
    const std::string& GetName() const override { return name_; }
    const std::string& GetSourceLabel() const override { return sourceLabel_; }
    const std::string& GetDestinationLabel() const override { return destinationLabel_; }
    const std::string& GetSourceMountPoint() const override { return sourceMountPoint_; }
    const std::string& GetDestinationMountPoint() const override { return destinationMountPoint_; }
    std::uint32_t GetNumberOfItems() const override { return numberOfItems_; }
    bool IsRecursive() const override { return isRecursive_; }
    const boost::optional<Network::BandwidthBitsPerSecond>& GetProposedBandwidthLimit() const override
    {
        return proposedBandwidthLimit_;
    }
    // Asks the transfer on each call rather than caching the answer, so it can turn false without
    // any change to the job.
    bool IsActiveInCurrentSession() const override;
    void SetDynamicBandwidth(const boost::optional<Network::BandwidthBitsPerSecond>& limit) override;
    // The limit remembered by this job, not the one in force: the transfer may have been given
    // another since, for example through a second job.
    const boost::optional<Network::BandwidthBitsPerSecond>& GetDynamicBandwidth() const override
    {
        return dynamicBandwidth_;
    }

    // Stores both IDs, then hands a remembered dynamic bandwidth to the
    // transfer again.
    void SetTransferSessionIDs(const Identifiers::TransferID& transferID, const Identifiers::SessionID& sessionID);

protected:
    // Passes the remembered limit to the transfer if there is one. SetTransferSessionIDs calls it
    // after each start.
    void ReapplyDynamicBandwidth();

private:
    // Never null once construction succeeds. Shared ownership keeps the transfer alive as long as
    // a job refers to it. Members are initialised in the order declared here, whatever the order
    // of the constructor's list.
    std::shared_ptr<ITransfer> transfer_;
    std::uint32_t numberOfItems_;
    // The limit passed along when the transfer is started. It is fixed at construction, while
    // dynamicBandwidth_ can change at any time.
    boost::optional<Network::BandwidthBitsPerSecond> proposedBandwidthLimit_;
    boost::optional<Network::BandwidthBitsPerSecond> dynamicBandwidth_;
    bool isRecursive_;
    Pal::Guid veltraneID_;
    Pal::Guid clientID_;
    // Set together with sessionID_ in SetTransferSessionIDs and replaced as a pair on a restart.
    boost::optional<Identifiers::TransferID> transferID_;
    boost::optional<Identifiers::SessionID> sessionID_;
    // Taken when the job object is built, so it does not move when the job is started or
    // restarted.
    Pal::Time::DateTimeOffset startTime_;
    std::string name_;
    std::string sourceLabel_;
    std::string destinationLabel_;
    std::string sourceMountPoint_;
    std::string destinationMountPoint_;
};

} // namespace Veltrane::Core::Types::Job
