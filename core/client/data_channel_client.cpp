/*
 * Runs a client's file transfers one at a time, each over a TCP or UDT connection of its own to
 * the configured host. Configure stores the host and user name that an open uses, so it has to
 * come first. The opening methods meet in OpenTransfer, which ends the previous transfer,
 * connects, sends a header carrying the session and transfer IDs, and hands the socket and the
 * work plan to a new DataChannel. From there the data moves inside that channel, and the status
 * methods ask it for their answers. One mutex guards the connection state, and the last channel is
 * kept after a close so that its outcome can still be read.
 */
#include "core/client/data_channel_client.h"

#include "core/common/channel/data_socket_setup.h"
#include "core/common/channel/tributary_factory.h"
#include "core/common/channel/tributary_header.h"
#include "core/common/disk/disk_segment_processor.h"
#include "core/common/filer/file_information_lists.h"
#include "core/common/filer/work_unit_list.h"
#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/network/socket.h"
#include "pal/network/udt_socket.h"
#include "pal/system/system_info.h"
#include "pal/threading/annotated_mutex.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

namespace Veltrane::Core::Client::Detail {

using Common::Channel::DataChannel;
namespace DataTransferDirection = Common::Channel::DataTransferDirection;
namespace NetworkDirection = Common::Channel::NetworkDirection;
using Types::IO::ChannelType;

namespace {

// Bounds the TCP and the UDP connect alike. Both run with the mutex held, so a status query from
// another thread can be kept waiting for about this long while a server does not answer.
constexpr std::int64_t ConnectTimeoutSeconds = 5;

// The name goes into the exception, so it has to be the one the caller knows the list by.
void ThrowIfNoFiles(bool empty, const char* name)
{
    if (empty)
        Pal::ThrowEmptyObject(name);
}

} // namespace

// The functions marked REQUIRES(mutex) expect the caller to hold the lock and never take it
// themselves. The const members need no lock, which is why IsSimulated and GetSocketBufferSize go
// without it.
struct DataChannelClient::Impl {
    Impl(bool simulated, ChannelType defaultType, const boost::optional<std::int32_t>& bufferSize)
        : defaultChannelType(defaultType),
          socketBufferSize(bufferSize),
          segmentProcessor(std::make_shared<Common::Disk::DiskSegmentProcessor>(simulated, nullptr))
    {
    }

    // The cap applies whether the size was given or is the default: a request above
    // MaximumSocketBufferSize is cut down to it, a smaller one is used as it is.
    std::int32_t BufferSize() const
    {
        return std::min(socketBufferSize.value_or(DefaultSocketBufferSize), MaximumSocketBufferSize);
    }

    // Ends the running transfer but keeps dataChannel, so that GetLastStatus and GetEndState can
    // still answer for it afterwards.
    void CloseTransfer() REQUIRES(mutex)
    {
        // Makes a repeated close harmless, and guards the dereference below: open is set after a
        // channel was created, so an open client has one.
        if (!open)
            return;
        // The channel goes first because its tributary works on the sockets closed below.
        dataChannel->Close();
        udpSocket.Close();
        // Nothing here waits on the connection's end: a transfer's outcome
        // is this end's data channel and the server's status. With linger
        // on, the close waited for the server to acknowledge the end of the
        // stream, which its system holds back for some 40 ms; the system
        // still delivers whatever is queued after a close without it.
        if (tcpSocket.IsValid())
            tcpSocket.SetLinger(-1);
        tcpSocket.Close();
        open = false;
    }

    // Connects through a local socket and stores it as the last step. When a step fails, the
    // exception leaves tcpSocket closed, never half set up.
    void ConnectTcp(std::uint32_t port, std::uint32_t networkDirection) REQUIRES(mutex)
    {
        tcpSocket.Close();
        Pal::Network::Socket socket = Common::Channel::MakeTcpDataSocket();
        socket.Connect(host, static_cast<int>(port), ConnectTimeoutSeconds);
        Common::Channel::SetSocketBufferSizes(socket, static_cast<std::uint32_t>(BufferSize()),
                                              static_cast<int>(networkDirection));
        tcpSocket = std::move(socket);
    }

    // Each transfer is a connection of its own, but they all go out of
    // the port of the first: a port of the transport has two workers and
    // buffers of its own, which a closed connection's port keeps until the
    // transport's collector frees it, so a run of small transfers on a port
    // each would pile them up.
    void ConnectUdp(std::uint32_t port, const boost::optional<std::int32_t>& segmentSize) REQUIRES(mutex)
    {
        udpSocket.Close();
        // A lambda because a second socket with the same settings is needed when the bind below
        // fails.
        const auto makeSocket = [&] {
            return Common::Channel::MakeUdtDataSocket(
                segmentSize.value_or(Common::Channel::DefaultUdtMaximumSegmentSize),
                static_cast<std::uint32_t>(BufferSize()));
        };
        Pal::Network::UdtSocket socket = makeSocket();
        // The first connection finds 0 here and lets the system pick a port, say 50000; line by
        // line that number is kept below, and the next connection binds to 50000 again.
        if (udpLocalPort != 0) {
            try {
                socket.Bind("0.0.0.0", udpLocalPort);
            } catch (const std::exception& e) {
                // Another program took it after this client's last
                // connection gave it back, or the segment size changed: a
                // port of its own then.
                if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Detail))
                    Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Detail,
                        "UDP data connection on a new port: " + std::string(e.what()));
                socket = makeSocket();
            }
        }
        // Forgotten until the connect has succeeded. If Connect throws, the value stays 0 and the
        // next attempt starts on a new port instead of returning to this one.
        udpLocalPort = 0;
        socket.Connect(host, static_cast<std::int32_t>(port), ConnectTimeoutSeconds);
        udpLocalPort = socket.GetLocalPort();
        udpSocket = std::move(socket);
    }

    // Shared by all ways of opening. An empty ID throws before anything is touched, so a running
    // transfer survives it; from CloseTransfer on the previous transfer is gone, whether or not
    // the new one succeeds. The channel type, directions and ports come from the caller, the host
    // and user name from Configure.
    void OpenTransfer(const Types::Identifiers::TransferID& transferID, const Types::Identifiers::SessionID& sessionID,
                      const std::string& sourceLabel, const std::string& destinationLabel, ChannelType channelType,
                      std::uint32_t dataTransferDirection, std::uint32_t networkDirection, std::uint32_t tcpDataPort,
                      std::uint32_t udpPort, const boost::optional<std::int32_t>& udpSegmentSize,
                      const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit,
                      Common::Filer::WorkUnitList&& plan, EndOfTransferCallback&& onEndOfTransfer) REQUIRES(mutex)
    {
        Pal::ThrowIfEmptyValue(transferID, "transferID");
        Pal::ThrowIfEmptyValue(sessionID, "sessionID");
        CloseTransfer();
        // Checked after the close above, so an unhandled type also ends the previous transfer.
        // Below this point, whatever is not UDP is TCP.
        if (channelType != ChannelType::Tcp && channelType != ChannelType::Udp) {
            auto m = Pal::MessageStream();
            m << "Unhandled Channel type: " << Types::IO::ToNumber(channelType);
            Pal::ThrowRuntimeException(m);
        }
        const bool udp = channelType == ChannelType::Udp;
        try {
            Common::Channel::TributaryHeader header(sessionID, transferID);
            // Has to happen before the header is sent, since it changes the header in place.
            if (swapGuids)
                header.SwapGuidByteOrder();
            if (udp) {
                ConnectUdp(udpPort, udpSegmentSize);
                Common::Channel::SendTributaryHeader(udpSocket, header, legacyHeader);
            } else {
                ConnectTcp(tcpDataPort, networkDirection);
                Common::Channel::SendTributaryHeader(tcpSocket, header, legacyHeader);
            }
            // A new channel for each transfer. A thread still in WaitForEnd on the previous one
            // holds its own reference, so replacing the pointer here does not pull that channel
            // away from it.
            dataChannel = std::make_shared<DataChannel>(limit, segmentProcessor, Pal::System::User::CurrentIds(),
                                                        Common::Channel::CreatorSide::Client);
            // The channel owns the tributary and stops its thread before it
            // goes, so the tributary may call it directly.
            DataChannel* channel = dataChannel.get();
            // Captures the plain pointer on purpose: a shared_ptr held by the callback would make
            // the channel own itself through its tributary, and it would never be freed.
            auto onFirstData = [channel]() { channel->MarkTransferStarted(); };
            // The header has already gone out on this socket, so it precedes anything the
            // tributary sends.
            dataChannel->SetTributary(udp ? Common::Channel::MakeUdpTributary(udpSocket, onFirstData, limit)
                                          : Common::Channel::MakeTcpTributary(tcpSocket, onFirstData, limit),
                                      std::move(onEndOfTransfer));
            dataChannel->Open(sessionID, userName, sourceLabel, destinationLabel, std::string(),
                              segmentProcessor->IsSimulated(), dataTransferDirection, networkDirection, transferID,
                              std::move(plan));
        } catch (...) {
            // Nothing will use the connection: the server should see it end.
            if (dataChannel)
                dataChannel->Close();
            // At most one of the two was connected by this call, the other is already closed. The
            // exception goes on to the caller, and open is still false from CloseTransfer.
            udpSocket.Close();
            tcpSocket.Close();
            throw;
        }
        // Set last, so that a failed open reads as not open: GetEndState then reports Aborted for
        // it and WaitForEnd returns at once.
        open = true;
    }

    const ChannelType defaultChannelType;
    const boost::optional<std::int32_t> socketBufferSize;
    // One processor serves all transfers of this client, so whether they are simulated is settled
    // at construction.
    const std::shared_ptr<Common::Disk::DiskSegmentProcessor> segmentProcessor;

    // Status queries of other threads may come while a transfer is opened
    // or closed.
    mutable Pal::Threading::Mutex mutex;
    // The type chosen in Configure. Opening a transfer takes its type as an argument and does not
    // change this one.
    ChannelType channelType GUARDED_BY(mutex) = ChannelType::Tcp;
    std::string host GUARDED_BY(mutex);
    std::string userName GUARDED_BY(mutex);
    Pal::Network::Socket tcpSocket GUARDED_BY(mutex);
    Pal::Network::UdtSocket udpSocket GUARDED_BY(mutex) = Pal::Network::UdtSocket(-1);
    // The local port of the last UDP connection, which the next one shares;
    // 0 for none.
    std::int32_t udpLocalPort GUARDED_BY(mutex) = 0;
    // After the sockets, so that it goes (stopping its tributary) first.
    // Shared with a caller waiting for its end without the mutex.
    std::shared_ptr<DataChannel> dataChannel GUARDED_BY(mutex);
    // This flag and the next are set by OpenForUpload and OpenForDownload and keep their values
    // until the next of those calls.
    bool legacyHeader GUARDED_BY(mutex) = false;
    bool swapGuids GUARDED_BY(mutex) = false;
    // True from a successful open until CloseTransfer, also when the transfer has meanwhile ended
    // by itself. That is why IsOpen asks the channel as well. While it is true, dataChannel is not
    // null.
    bool open GUARDED_BY(mutex) = false;
};

DataChannelClient::DataChannelClient(bool simulated, ChannelType defaultChannelType,
                                     const boost::optional<std::int32_t>& socketBufferSize)
    : impl_(std::make_shared<Impl>(simulated, defaultChannelType, socketBufferSize))
{
}

// The guard is released at the end of the body, before impl_ is destroyed, so the mutex is no
// longer locked when it goes.
DataChannelClient::~DataChannelClient()
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    impl_->CloseTransfer();
}

// Ends a running transfer, since that one belongs to the former host and user. Nothing is
// connected here; the values take effect at the next open.
void DataChannelClient::Configure(const std::string& host, const std::string& userName,
                                  const boost::optional<ChannelType>& channelType)
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    impl_->CloseTransfer();
    impl_->userName = userName;
    impl_->channelType = channelType.value_or(impl_->defaultChannelType);
    impl_->host = host;
}

// The name and file list are checked before the lock is taken, so a bad call leaves a running
// transfer alone. The work plan is built as an argument, hence before OpenTransfer closes the
// previous transfer.
void DataChannelClient::OpenForUpload(const Types::Identifiers::TransferID& transferID,
                                      const Types::Identifiers::SessionID& sessionID, const std::string& transferName,
                                      const std::string& sourceLabel, const std::string& destinationLabel,
                                      ChannelType channelType,
                                      const std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset>& files,
                                      const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit,
                                      std::uint32_t tcpDataPort, std::uint32_t udpPort,
                                      const boost::optional<std::int32_t>& udpSegmentSize, bool legacyHeader,
                                      bool swapGuids, EndOfTransferCallback&& onEndOfTransfer)
{
    Pal::ThrowIfEmpty(transferName, "transferName");
    ThrowIfNoFiles(files.empty(), "absoluteSourceFiles");
    Pal::Threading::LockGuard lock(impl_->mutex);
    impl_->legacyHeader = legacyHeader;
    impl_->swapGuids = swapGuids;
    impl_->OpenTransfer(transferID, sessionID, sourceLabel, destinationLabel, channelType,
                        DataTransferDirection::Upload, NetworkDirection::Send, tcpDataPort, udpPort, udpSegmentSize,
                        limit, Common::Filer::WorkUnitList(transferName, files), std::move(onEndOfTransfer));
}

// Works like OpenForUpload with the directions reversed. The files come with relative paths and
// are placed under destinationDirectory to give the plan absolute ones, so an empty directory is
// refused.
void DataChannelClient::OpenForDownload(
    const Types::Identifiers::TransferID& transferID, const Types::Identifiers::SessionID& sessionID,
    const std::string& transferName, const std::string& sourceLabel, const std::string& destinationLabel,
    ChannelType channelType, const std::vector<Types::IO::RelativeFileInformationWithResumeOffset>& files,
    const std::string& destinationDirectory, const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit,
    std::uint32_t tcpDataPort, std::uint32_t udpPort, const boost::optional<std::int32_t>& udpSegmentSize,
    bool legacyHeader, bool swapGuids, EndOfTransferCallback&& onEndOfTransfer)
{
    Pal::ThrowIfEmpty(transferName, "transferName");
    ThrowIfNoFiles(files.empty(), "relativeSourcePaths");
    Pal::ThrowIfEmpty(destinationDirectory, "destinationDirectory");
    Pal::Threading::LockGuard lock(impl_->mutex);
    impl_->legacyHeader = legacyHeader;
    impl_->swapGuids = swapGuids;
    impl_->OpenTransfer(
        transferID, sessionID, sourceLabel, destinationLabel, channelType, DataTransferDirection::Download,
        NetworkDirection::Receive, tcpDataPort, udpPort, udpSegmentSize, limit,
        Common::Filer::WorkUnitList(
            transferName, Common::Filer::MakeAbsoluteFileInformationsWithResumeOffset(destinationDirectory, files)),
        std::move(onEndOfTransfer));
}

// For a caller that brings its own plan and directions. It takes no header flags: the header is
// sent with those of the last OpenForUpload or OpenForDownload, or with both false if there was
// none.
void DataChannelClient::Open(const Types::Identifiers::TransferID& transferID,
                             const Types::Identifiers::SessionID& sessionID, const std::string& sourceLabel,
                             const std::string& destinationLabel, ChannelType channelType,
                             std::uint32_t dataTransferDirection, std::uint32_t networkDirection,
                             std::uint32_t tcpDataPort, std::uint32_t udpPort,
                             const boost::optional<std::int32_t>& udpSegmentSize,
                             const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit,
                             Common::Filer::WorkUnitList&& plan, EndOfTransferCallback&& onEndOfTransfer)
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    impl_->OpenTransfer(transferID, sessionID, sourceLabel, destinationLabel, channelType, dataTransferDirection,
                        networkDirection, tcpDataPort, udpPort, udpSegmentSize, limit, std::move(plan),
                        std::move(onEndOfTransfer));
}

void DataChannelClient::Close()
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    impl_->CloseTransfer();
}

// Both parts are needed: the flag says that this client has not closed the transfer, the channel
// says whether it is still open itself.
bool DataChannelClient::IsOpen() const
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    return impl_->open && impl_->dataChannel->IsOpen();
}

boost::optional<Types::Identifiers::TransferID> DataChannelClient::GetTransferID() const
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    if (!impl_->open || !impl_->dataChannel->IsOpen())
        return boost::none;
    return impl_->dataChannel->GetTransferID();
}

// Send is also the answer when nothing is open, so it does not prove that an upload is running.
std::uint32_t DataChannelClient::GetNetworkDirection() const
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    return impl_->open ? impl_->dataChannel->GetNetworkDirection() : NetworkDirection::Send;
}

ChannelType DataChannelClient::GetChannelType() const
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    return impl_->channelType;
}

// For a transfer that has to be open; it throws otherwise. GetLastStatus is the one to call when
// the transfer may already be closed.
bool DataChannelClient::GetStatus(Common::Channel::TransferStatusRecord& record) const
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    if (!impl_->open)
        Pal::ThrowRuntimeException("Not open.");
    return impl_->dataChannel->GetStatus(record);
}

// Does not look at the open flag, so it still answers after Close. False when no channel was ever
// created, or when the channel itself returns false.
bool DataChannelClient::GetLastStatus(Common::Channel::TransferStatusRecord& record) const
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    return impl_->dataChannel && impl_->dataChannel->GetStatus(record);
}

// None means still running. A transfer that this client does not hold, for instance because a
// later one replaced it, counts as Aborted, so a caller polling for an old ID gets an answer and
// does not poll for ever.
boost::optional<std::uint32_t> DataChannelClient::GetEndState(const Types::Identifiers::TransferID& transferID) const
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    const DataChannel* channel = impl_->dataChannel.get();
    if (channel == nullptr || channel->GetTransferID() != transferID)
        return Common::Channel::TransferState::Aborted;
    // A wait of 0 ms just asks whether the end has come. It is asked before the open flag, so a
    // transfer that completed and was then closed reports its real state and not Aborted.
    if (channel->WaitForEnd(std::chrono::milliseconds(0)))
        return channel->GetTransferState();
    if (impl_->open)
        return boost::none;
    // Its open failed: it never ran, and will never end.
    return Common::Channel::TransferState::Aborted;
}

// True means there is nothing left to wait for, which includes an unknown or closed transfer;
// GetEndState tells how it ended. False means the time ran out first.
bool DataChannelClient::WaitForEnd(const Types::Identifiers::TransferID& transferID,
                                   std::chrono::milliseconds timeout) const
{
    std::shared_ptr<const DataChannel> channel;
    {
        // The lock covers just the copy of the pointer. Waiting under it would block Close and
        // every status query for up to the whole time-out, while the copy keeps the channel alive
        // if another transfer replaces it.
        Pal::Threading::LockGuard lock(impl_->mutex);
        channel = impl_->dataChannel;
        // None of it here, or an open that failed: it will never run.
        if (channel == nullptr || channel->GetTransferID() != transferID || !impl_->open)
            return true;
    }
    return channel->WaitForEnd(timeout);
}

// Takes no ID and speaks for the transfer that is open now: none while it runs, and none as well
// once it has been closed, unlike GetEndState.
boost::optional<std::uint32_t> DataChannelClient::GetEndedTransferState() const
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    if (!impl_->open || !impl_->dataChannel->WaitForEnd(std::chrono::milliseconds(0)))
        return boost::none;
    return impl_->dataChannel->GetTransferState();
}

// Also clears a closed transfer's status, as the channel outlives its close. Without any channel
// there is nothing to reset.
void DataChannelClient::ResetStatus()
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    if (!impl_->dataChannel)
        return;
    impl_->dataChannel->ClearTransferStatus();
    impl_->dataChannel->ResetThroughput();
}

// Reaches the channel held at present and is not stored here: the next transfer starts with the
// limit passed to its own open.
void DataChannelClient::SetBandwidthLimit(const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit)
{
    Pal::Threading::LockGuard lock(impl_->mutex);
    if (impl_->dataChannel)
        impl_->dataChannel->SetBandwidthLimit(limit);
}

bool DataChannelClient::IsSimulated() const
{
    return impl_->segmentProcessor->IsSimulated();
}

// The size after the cap, which is what the sockets are given, and not necessarily the one passed
// to the constructor.
std::int32_t DataChannelClient::GetSocketBufferSize() const
{
    return impl_->BufferSize();
}

} // namespace Veltrane::Core::Client::Detail
