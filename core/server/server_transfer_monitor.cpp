/*
 * Holds one registered transfer and runs it over whichever connection the client brings, TCP or
 * UDT. Start stores the record, GetPlanSource hands out its files for the plan, and an attach call
 * checks the transfer ID, stops the previous run, takes the socket and opens a new data channel.
 * Close stops the run and empties the record, but the closed channel object remains for status
 * queries. The connection is closed only after the channel using it has stopped.
 */
#include "core/server/server_transfer_monitor.h"

#include "core/common/channel/data_socket_setup.h"
#include "core/common/channel/tributary.h"
#include "core/common/channel/tributary_factory.h"
#include "core/common/channel/tributary_header.h"
#include "core/common/filer/work_unit_list.h"
#include "pal/diagnostics/exception.h"
#include "pal/network/socket.h"
#include "pal/network/socket_functions.h"
#include "pal/network/udt_socket.h"

#include <functional>
#include <utility>

namespace Veltrane::Core::Server::Transfer {

namespace Channel = Common::Channel;

struct ServerTransferMonitor::Impl {
    ServerTransferRecord record;
    // The record's files, taken out of it at Start.
    std::shared_ptr<const FileList> files;
    std::string userName;
    std::string remoteEndPoint;
    // One of the two carries the running tributary.
    Pal::Network::Socket tcpSocket;
    // -1 is UDT's invalid socket value: no connection exists before the first attach.
    Pal::Network::UdtSocket udtSocket{-1};
    // Closed channels stay until replaced, so late status queries find
    // their transfer gone rather than a dangling one.
    std::unique_ptr<Channel::DataChannel> dataChannel;
    // True from Start to Close, so it means that a record is registered, not that a channel runs:
    // between Start and the first attach it is true with no connection.
    bool active = false;

    void CheckTransferID(const Channel::LegacyTributaryHeader& header) const
    {
        // An idle record has an empty ID, which a header with an empty ID would equal; the first
        // test refuses that header too.
        if (record.transferID.IsEmpty() || header.GetTransferID() != record.transferID)
            Pal::ThrowRuntimeException("Open data channel invalid transfer identifier: " +
                                       header.GetTransferID().ToString());
    }

    // Wakes a tributary blocked on its connection, stops the channel (which
    // joins the tributary), and only then closes the connection the
    // tributary was using.
    void StopChannelAndConnection()
    {
        // Both transports are handled without asking which is in use. This also runs when nothing
        // is open, as in a first attach or in the destructor after Close.
        Pal::Network::SocketShutdown(tcpSocket.GetDescriptor());
        udtSocket.Interrupt();
        if (dataChannel)
            dataChannel->Close();
        tcpSocket.Close();
        udtSocket.Close();
    }

    // Starts the transfer on the connection just taken. A transfer that
    // cannot start lets the connection go at once, so that the client sees
    // it end instead of writing into a connection that nobody reads.
    template <typename MakeTributary>
    void StartChannel(MakeTributary&& makeTributary, EndOfTransferCallback&& onEndOfTransfer,
                      Common::Filer::WorkUnitList&& plan)
    {
        try {
            auto channel = MakeChannel();
            // Taken before the channel moves into dataChannel. The move changes only the owner,
            // not the object's address, so the first-data callback can keep this pointer.
            Channel::DataChannel* started = channel.get();
            OpenChannel(std::move(channel), makeTributary([started] { started->MarkTransferStarted(); }),
                        std::move(onEndOfTransfer), std::move(plan));
        } catch (...) {
            // If making the tributary failed, dataChannel is still the earlier, already stopped
            // channel; if Open failed, it is the new one. Either way the connection just taken is
            // closed.
            StopChannelAndConnection();
            throw;
        }
    }

    void OpenChannel(std::unique_ptr<Channel::DataChannel>&& channel, std::unique_ptr<Channel::ITributary>&& tributary,
                     EndOfTransferCallback&& onEndOfTransfer, Common::Filer::WorkUnitList&& plan)
    {
        // The part files are claimed until the run ends: they are closed
        // by then, and the next upload of them may come from any session.
        channel->SetTributary(std::move(tributary),
                              [end = std::move(onEndOfTransfer), claim = std::move(record.receivingClaim)](
                                  const auto& data, const auto& files, const std::string& text) mutable {
                                  // Released before the callback runs, so whatever the callback
                                  // sets off no longer finds the part files claimed by this run.
                                  claim.reset();
                                  if (end)
                                      end(data, files, text);
                              });
        // Stored before Open, so that a failure in Open leaves the new channel where
        // StartChannel's handler can close it. The assignment also destroys the earlier channel,
        // which the attach call has already stopped.
        dataChannel = std::move(channel);
        // Upload and download are named from the client's side, the network direction from the
        // server's: an upload is received here.
        const std::uint32_t networkDirection =
            record.direction == Channel::DataTransferDirection::Upload ? Channel::NetworkDirection::Receive
                                                                       : Channel::NetworkDirection::Send;
        dataChannel->Open(record.sessionID, userName, record.sourceLabel, record.destinationLabel, remoteEndPoint,
                          record.isSimulated, record.direction, networkDirection, record.transferID,
                          std::move(plan));
    }

    std::unique_ptr<Channel::DataChannel> MakeChannel() const
    {
        return std::make_unique<Channel::DataChannel>(record.bandwidth, record.segmentProcessor, record.fileOwner,
                                                      Channel::CreatorSide::Server);
    }
};

ServerTransferMonitor::ServerTransferMonitor() : impl_(std::make_unique<Impl>())
{
}

ServerTransferMonitor::~ServerTransferMonitor()
{
    // Close returns early when no transfer is registered, so the stop is repeated unconditionally.
    // Afterwards dataChannel, declared after the sockets, is destroyed before them.
    Close();
    impl_->StopChannelAndConnection();
}

void ServerTransferMonitor::Start(const std::string& userName, const std::string& remoteEndPoint,
                                  ServerTransferRecord&& record)
{
    // Checked before Close, so a refused record leaves the running transfer alone. A limit of 0
    // fails, 1 passes, and no limit at all skips the test.
    if (record.bandwidth && record.bandwidth->GetBitsPerSecond() < 1) {
        auto m = Pal::MessageStream();
        m << "Invalid bandwidth: " << record.bandwidth->GetBitsPerSecond();
        Pal::ThrowRuntimeException(m);
    }
    // Must come before the new record is stored, because Close replaces the record with an empty
    // one.
    Close();
    Impl& impl = *impl_;
    impl.record = std::move(record);
    impl.files = std::make_shared<const FileList>(std::move(impl.record.files));
    impl.record.files.clear();
    // The previous transfer's closed channel stays until the next attach, so its ID is cleared as
    // the new record takes over.
    if (impl.dataChannel)
        impl.dataChannel->ClearTransferID();
    impl.userName = userName;
    impl.remoteEndPoint = remoteEndPoint;
    impl.active = true;
}

ServerTransferMonitor::PlanSource ServerTransferMonitor::GetPlanSource(
    const Channel::LegacyTributaryHeader& header) const
{
    impl_->CheckTransferID(header);
    // The caller shares ownership of the list, so it stays valid while the plan is built even if
    // Close or another Start drops it here. The attach call checks the ID again for that case.
    return PlanSource{impl_->record.transferName, impl_->files};
}

void ServerTransferMonitor::AttachTcpTributary(const Channel::LegacyTributaryHeader& header,
                                               Pal::Network::Socket&& socket, EndOfTransferCallback&& onEndOfTransfer,
                                               Common::Filer::WorkUnitList&& plan)
{
    Impl& impl = *impl_;
    // The check precedes every change: a header that fails it leaves the current run and the
    // caller's socket untouched.
    impl.CheckTransferID(header);
    Channel::SetSocketBufferSizes(socket, impl.record.socketBufferSize,
                                  impl.record.direction == Channel::DataTransferDirection::Upload
                                      ? Channel::ReceiveTimeoutOnly
                                      : Channel::SendAndReceiveTimeouts);
    // The old run must end before the assignment below, since its tributary was made on this same
    // tcpSocket member.
    impl.StopChannelAndConnection();
    impl.tcpSocket = std::move(socket);
    // An invalid socket still ends the previous run, but no channel starts and onEndOfTransfer is
    // not called from here.
    if (!impl.tcpSocket.IsValid())
        return;
    impl.StartChannel(
        [&impl](std::function<void()>&& onFirstData) {
            // The tributary is made on the stored member, not on the parameter that was moved
            // from. StartChannel calls this lambda before it returns, so capturing the reference
            // is enough.
            return Channel::MakeTcpTributary(impl.tcpSocket, std::move(onFirstData), impl.record.bandwidth);
        },
        std::move(onEndOfTransfer), std::move(plan));
}

void ServerTransferMonitor::AttachUdpTributary(const Channel::LegacyTributaryHeader& header,
                                               Pal::Network::UdtSocket&& socket,
                                               EndOfTransferCallback&& onEndOfTransfer,
                                               Common::Filer::WorkUnitList&& plan)
{
    Impl& impl = *impl_;
    impl.CheckTransferID(header);
    Channel::SetUdtSocketBufferSizes(socket, impl.record.socketBufferSize);
    // Stops a TCP run as well, so a transfer can change transport between two connections and only
    // one socket carries it.
    impl.StopChannelAndConnection();
    impl.udtSocket = std::move(socket);
    if (!impl.udtSocket.IsValid())
        return;
    impl.StartChannel(
        [&impl](std::function<void()>&& onFirstData) {
            return Channel::MakeUdpTributary(impl.udtSocket, std::move(onFirstData), impl.record.bandwidth);
        },
        std::move(onEndOfTransfer), std::move(plan));
}

void ServerTransferMonitor::Close()
{
    Impl& impl = *impl_;
    // Makes repeated calls harmless, such as the one Start makes while idle.
    if (!impl.active)
        return;
    impl.StopChannelAndConnection();
    // Only after the tributary is joined. The empty record makes CheckTransferID refuse later
    // tributaries, and drops a receiving claim that no run has taken over.
    impl.record = ServerTransferRecord();
    impl.files.reset();
    impl.userName.clear();
    impl.remoteEndPoint.clear();
    impl.active = false;
}

bool ServerTransferMonitor::GetStatus(Channel::TransferStatusRecord& record) const
{
    return impl_->dataChannel && impl_->dataChannel->GetStatus(record);
}

void ServerTransferMonitor::SetBandwidthLimit(const boost::optional<Types::Network::BandwidthBitsPerSecond>& limit)
{
    if (impl_->dataChannel)
        impl_->dataChannel->SetBandwidthLimit(limit);
}

void ServerTransferMonitor::SetTransferStatus(const Channel::OverallStatus& status)
{
    // A status may carry no transfer part; it is then ignored.
    if (impl_->dataChannel && status.GetTransferStatus() != nullptr)
        impl_->dataChannel->SetTransferStatus(*status.GetTransferStatus());
}

const Types::Identifiers::TransferID& ServerTransferMonitor::GetTransferID() const
{
    // Refers into the record, so the value behind it changes with the next Start or Close; copy it
    // to keep it.
    return impl_->record.transferID;
}

std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset> ServerTransferMonitor::GetFileEntries(
    std::int32_t maximumCount) const
{
    // The entries come from the channel, not from the registered list, so a transfer still waiting
    // for its first connection gives none.
    if (!impl_->dataChannel)
        return {};
    return impl_->dataChannel->GetFileEntries(maximumCount);
}

} // namespace Veltrane::Core::Server::Transfer
