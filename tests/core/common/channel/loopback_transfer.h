#pragma once

// Two ends of a transfer set up as the client and the server core set them
// up: each a data channel with its own disk segment processor and a stream
// tributary over a connected TCP socket or a connected socket of the
// reliable UDP transport. Shared by the transfer tests and the data channel
// benchmark; it uses no test framework.

#include "core/common/channel/data_channel.h"
#include "core/common/channel/data_socket_setup.h"
#include "core/common/channel/stream_tributary.h"
#include "core/common/channel/transfer_status_record.h"
#include "core/common/channel/tributary_factory.h"
#include "core/common/disk/disk_segment_processor.h"
#include "core/common/filer/file_information_lists.h"
#include "core/common/filer/work_unit_list.h"
#include "core/types/io/resume_data.h"
#include "core/types/transfer/transfer_data.h"
#include "pal/network/network_error.h"
#include "pal/network/socket.h"
#include "pal/network/socket_functions.h"
#include "pal/network/udt_socket.h"
#include "pal/system/system_info.h"

#include <boost/optional.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ChannelTest {

namespace Channel = Veltrane::Core::Common::Channel;
namespace Filer = Veltrane::Core::Common::Filer;
namespace IO = Veltrane::Core::Types::IO;
using Veltrane::Core::Types::Identifiers::SessionID;
using Veltrane::Core::Types::Identifiers::TransferID;
using Veltrane::Core::Types::Network::BandwidthBitsPerSecond;
using Veltrane::Core::Types::Transfer::TransferData;

// How long a test transfer over loopback may take before the test gives up.
constexpr std::chrono::seconds TransferTimeout(120);

// The plans of both ends for sending the sources (files, and folders with
// everything below them) into the destination folder, with the resume
// offsets that the receiving end finds in the part files already there.
struct TransferPlans {
    Filer::WorkUnitList sending;
    Filer::WorkUnitList receiving;
};

inline TransferPlans PlanTransfer(const std::vector<std::string>& sources, const std::string& destination)
{
    std::vector<IO::AbsoluteFileInformation> absolute;
    std::vector<IO::RelativeFileInformation> relative;
    Filer::BuildFileInformationList(sources, "", true, absolute, relative);
    const std::vector<IO::ResumeData> resume = IO::CollectResumeData(destination, relative);
    return TransferPlans{
        Filer::WorkUnitList("Transfer", IO::ApplyResumeData(absolute, resume)),
        Filer::WorkUnitList("Transfer", Filer::MakeAbsoluteFileInformationsWithResumeOffset(
                                            destination, IO::ApplyResumeData(relative, resume)))};
}

// One end. The write hook stands between the tributary and the socket's
// write, so a test can make the connection fail part-way.
class ChannelEnd {
public:
    using WriteHook = std::function<int(const Channel::StreamTributary::WriteFunction& write, const void*, int,
                                        Pal::Network::NetworkError*)>;

    struct Options {
        bool simulated = false;
        boost::optional<BandwidthBitsPerSecond> limit;
        WriteHook writeHook;
    };

    ChannelEnd(Pal::Network::Socket&& socket, Options options)
        : socket_(std::move(socket)), simulated_(options.simulated)
    {
        // As the data-channel client does: 4 MiB buffers and 5-second
        // time-outs, so that a blocked call notices a stop.
        Channel::SetSocketBufferSizes(socket_, 4 * 1024 * 1024, Channel::SendAndReceiveTimeouts);
        CreateChannel(options);
        SetTributary(options.writeHook
                         ? Hooked(options,
                                  [this](const void* buffer, int length, Pal::Network::NetworkError* error) {
                                      return socket_.Write(buffer, length, error);
                                  },
                                  [this](void* buffer, int length, Pal::Network::NetworkError* error) {
                                      return socket_.Read(buffer, length, error);
                                  },
                                  Channel::StreamTributary::UnacknowledgedFunction(),
                                  [this]() { Pal::Network::SocketShutdown(socket_.GetDescriptor()); })
                         : Channel::MakeTcpTributary(socket_, OnFirstData(), options.limit));
    }

    // The socket comes set up as a data socket (MakeUdtDataSocket).
    ChannelEnd(Pal::Network::UdtSocket&& socket, Options options)
        : udtSocket_(std::move(socket)), simulated_(options.simulated)
    {
        CreateChannel(options);
        SetTributary(options.writeHook
                         ? Hooked(
                               options,
                               [this](const void* buffer, int length, Pal::Network::NetworkError* error) {
                                   return udtSocket_.Send(static_cast<const char*>(buffer), length, error);
                               },
                               [this](void* buffer, int length, Pal::Network::NetworkError* error) {
                                   return udtSocket_.Receive(static_cast<char*>(buffer), length, error);
                               },
                               [this](Pal::Network::NetworkError* error) {
                                   return udtSocket_.GetUnacknowledgedPackets(error);
                               },
                               [this]() { udtSocket_.Interrupt(); })
                         : Channel::MakeUdpTributary(udtSocket_, OnFirstData(), options.limit));
    }

    ~ChannelEnd() { Stop(); }
    ChannelEnd(const ChannelEnd&) = delete;
    ChannelEnd& operator=(const ChannelEnd&) = delete;

    // networkDirection 0 sends, 1 receives.
    void Open(std::uint32_t networkDirection, Filer::WorkUnitList&& plan, const TransferID& transferID)
    {
        channel_->Open(SessionID::NewID(), "user", "source", "destination", "", simulated_, 0, networkDirection,
                       transferID, std::move(plan));
    }

    bool WaitForEnd(std::chrono::milliseconds timeout) const { return channel_->WaitForEnd(timeout); }

    // As an owner ends a transfer: the channel first, then the connection.
    void Stop()
    {
        channel_->Close();
        socket_.Close();
        udtSocket_.Close();
    }

    std::uint32_t GetState() const { return channel_->GetTransferState(); }
    Channel::DataChannel& GetChannel() { return *channel_; }

    int EndReports() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return endReports_;
    }
    boost::optional<TransferData> Record() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return record_;
    }
    std::vector<IO::AbsoluteFileInformationWithResumeOffset> ReportedEntries() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return reportedEntries_;
    }
    std::vector<std::string> CompletedFiles() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return completed_;
    }
    std::vector<std::string> UnfinishedFiles() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return unfinished_;
    }
    std::vector<std::string> SentFiles() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }

private:
    void CreateChannel(const Options& options)
    {
        processor_ = std::make_shared<Veltrane::Core::Common::Disk::DiskSegmentProcessor>(
            options.simulated, [this](const TransferID&, Veltrane::Core::Types::Transfer::FileEnd end, const boost::filesystem::path& path) {
                std::lock_guard<std::mutex> lock(mutex_);
                (end == Veltrane::Core::Types::Transfer::FileEnd::Sent         ? sent_
                 : end == Veltrane::Core::Types::Transfer::FileEnd::Unfinished ? unfinished_
                                                               : completed_)
                    .push_back(path.string());
            });
        channel_ = std::make_unique<Channel::DataChannel>(options.limit, processor_, Pal::System::User::CurrentIds(),
                                                           Channel::CreatorSide::Client);
    }

    std::function<void()> OnFirstData()
    {
        return [this]() { channel_->MarkTransferStarted(); };
    }

    // What the factory makes, with the write hook in front of the write.
    std::unique_ptr<Channel::ITributary> Hooked(Options& options, Channel::StreamTributary::WriteFunction&& write,
                                                Channel::StreamTributary::ReadFunction&& read,
                                                Channel::StreamTributary::UnacknowledgedFunction&& unacknowledged,
                                                Channel::StreamTributary::DisconnectFunction&& disconnect)
    {
        return std::make_unique<Channel::StreamTributary>(
            OnFirstData(),
            [hook = std::move(options.writeHook), write = std::move(write)](const void* buffer, int length,
                                                                            Pal::Network::NetworkError* error) {
                return hook(write, buffer, length, error);
            },
            std::move(read), options.limit, std::move(unacknowledged), std::move(disconnect));
    }

    void SetTributary(std::unique_ptr<Channel::ITributary>&& tributary)
    {
        channel_->SetTributary(std::move(tributary), [this](const TransferData& record,
                                                            const std::vector<IO::AbsoluteFileInformationWithResumeOffset>& entries,
                                                            const std::string&) {
            std::lock_guard<std::mutex> lock(mutex_);
            record_ = record;
            reportedEntries_ = entries;
            ++endReports_;
        });
    }

    // One of the two carries the tributary.
    Pal::Network::Socket socket_;
    Pal::Network::UdtSocket udtSocket_{-1};
    bool simulated_;
    std::shared_ptr<Veltrane::Core::Common::Disk::DiskSegmentProcessor> processor_;
    std::unique_ptr<Channel::DataChannel> channel_;

    mutable std::mutex mutex_;
    boost::optional<TransferData> record_;                               // guarded by mutex_
    std::vector<IO::AbsoluteFileInformationWithResumeOffset> reportedEntries_; // guarded by mutex_
    int endReports_ = 0;                                                  // guarded by mutex_
    std::vector<std::string> completed_;                                  // guarded by mutex_
    std::vector<std::string> unfinished_;                                 // guarded by mutex_
    std::vector<std::string> sent_;                                       // guarded by mutex_
};

// A connection that fails at the sending side after `limit` bytes, in the
// middle of whatever it is sending; the sender then stops and closes it.
inline ChannelEnd::Options CutAfter(std::int64_t limit)
{
    auto sent = std::make_shared<std::atomic<std::int64_t>>(0);
    ChannelEnd::Options options;
    options.writeHook = [sent, limit](const Channel::StreamTributary::WriteFunction& write, const void* buffer,
                                      int length, Pal::Network::NetworkError* error) {
        const std::int64_t left = limit - sent->load();
        if (left <= 0) {
            error->Set(Pal::Network::NetworkErrorCode::Error);
            return -1;
        }
        const int written = write(buffer, static_cast<int>(std::min<std::int64_t>(length, left)), error);
        if (written > 0)
            *sent += written;
        return written;
    };
    return options;
}

// Runs one transfer from `sender` to `receiver` and returns when both runs
// have ended. An end whose run failed is stopped at once, as an owner
// would, so that the failure reaches the other end as a closed connection.
// A receiver that completed keeps its connection until the sender has
// ended too, as the server keeps it until its session ends: over the UDP
// transport the sender's last segment ends only when the receiver has
// acknowledged it.
inline bool RunTransfer(ChannelEnd& sender, ChannelEnd& receiver, TransferPlans&& plans,
                        std::chrono::milliseconds timeout)
{
    const TransferID transferID = TransferID::NewID();
    receiver.Open(1, std::move(plans.receiving), transferID);
    sender.Open(0, std::move(plans.sending), transferID);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool senderEnded = false;
    bool receiverEnded = false;
    while ((!senderEnded || !receiverEnded) && std::chrono::steady_clock::now() < deadline) {
        if (!senderEnded && sender.WaitForEnd(std::chrono::milliseconds(20))) {
            senderEnded = true;
            // A sender that failed closes its connection; one that succeeded
            // has handed every byte to the connection already.
            if (sender.GetState() != Channel::TransferState::Completed)
                sender.Stop();
        }
        if (!receiverEnded && receiver.WaitForEnd(std::chrono::milliseconds(20))) {
            receiverEnded = true;
            if (receiver.GetState() != Channel::TransferState::Completed)
                receiver.Stop();
        }
    }
    sender.Stop();
    receiver.Stop();
    return senderEnded && receiverEnded;
}

} // namespace ChannelTest
