/*
 * Installs handlers on the control server that all work on one shared state, and runs up to two
 * listener threads for the data connections. An upload or the second download step registers a
 * transfer under a new ID; the client then connects with a header naming that ID, and the server's
 * channel end is started over that connection. Status, bandwidth and cancel requests act on that
 * end. One transfer is current at a time: registering another stops the end before it. Handlers,
 * listener threads and the test's own calls meet under one mutex.
 */
#pragma once

// The transfer side of the scripted server: the answers to upload, the
// three download steps, cancel, bandwidth and status, and the data peer
// that takes the client's tributary on TCP 30304 or on the UDP port and
// runs a real data channel over it, from or into a share folder.

#include "core/common/channel/loopback_transfer.h"
#include "core/common/channel/tributary_header.h"
#include "core/common/filer/file_information_lists.h"
#include "core/common/filer/work_unit_list.h"
#include "core/types/io/resume_data.h"
#include "pal/network/udt_epoll_acceptor.h"
#include "scripted_server.h"

#include <boost/optional.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ClientTest {

namespace IO = Veltrane::Core::Types::IO;
using ChannelTest::ChannelEnd;
using Veltrane::Core::Common::Channel::OverallStatus;
using Veltrane::Core::Common::Channel::TransferStatusRecord;
using Veltrane::Core::Types::Network::BandwidthBitsPerSecond;

// Attach records this number for TCP tributaries and the UDP port for the others, so
// TributaryPort() tells the two ways apart as long as the ports differ.
constexpr int TcpDataPort = 30304;
constexpr int DefaultUdpDataPort = 5001;

// Moved into the shared state at construction and not changed afterwards, which is why handlers
// and listener threads read it without the mutex. The hooks run on those threads, not on the
// test's.
struct TransferSettings {
    // The share "share" lies here.
    std::string root;
    // Granted to every transfer; limits the server's sending end.
    boost::optional<BandwidthBitsPerSecond> negotiatedBandwidthLimit;
    // Whether a UDP tributary is awaited, and on which port.
    bool udp = false;
    // Bound only when both udp and acceptTributaries are set.
    int udpPort = DefaultUdpDataPort;
    // Runs before the upload is answered.
    std::function<void()> beforeUploadAnswer;
    // Replaces the resume list the upload answer carries.
    boost::optional<std::vector<IO::ResumeData>> uploadResume;
    // Rewrites the list the first download step answers with.
    std::function<std::vector<IO::RelativeFileInformation>(std::vector<IO::RelativeFileInformation>)> rewriteList;
    // The network direction the status reports write for the server.
    std::uint32_t reportedNetworkDirection = 1;
    // Stands between the server's sending end and its connection.
    ChannelEnd::WriteHook sendHook;
    // Without it, nothing listens for tributaries.
    bool acceptTributaries = true;
    // Each tributary is closed once its header is in, as a server closes one
    // it refuses; the status then shows no record, as the server's does for
    // a transfer without a data channel.
    bool dropTributaries = false;
};

// Construct it after the server, whose handlers it replaces. The server is needed only during
// construction; the handlers stay installed after this object is gone.
class ScriptedTransfers {
public:
    ScriptedTransfers(ScriptedServer& server, TransferSettings settings)
        : state_(std::make_shared<State>(std::move(settings)))
    {
        // The handlers capture this pointer by value and not `this`: the server keeps them beyond
        // this object's life, and they keep the state alive.
        auto state = state_;
        server.On(Control::MessageNames::Upload, [state](const tinyxml2::XMLElement* m) { return state->Upload(m); });
        server.On(Control::MessageNames::DownloadPart1,
                  [state](const tinyxml2::XMLElement* m) { return state->DownloadPart1(m); });
        server.On(Control::MessageNames::DownloadPart2,
                  [state](const tinyxml2::XMLElement* m) { return state->DownloadPart2(m); });
        // Needs no state: the data starts to flow when the tributary is attached, not at this
        // step.
        server.On(Control::MessageNames::DownloadPart3, [](const tinyxml2::XMLElement* m) {
            return Reply::With(Answer(m, Control::DownloadPart3Response(), &Control::WriteDownloadPart3Response));
        });
        server.On(Control::MessageNames::OverallStatus,
                  [state](const tinyxml2::XMLElement* m) { return state->Status(m); });
        // Fixed figures, the same for each request, whatever the share folder holds.
        server.On(Control::MessageNames::GetMountPointStatus, [](const tinyxml2::XMLElement* m) {
            Control::GetMountPointStatusResponse response;
            response.diskStatusList.push_back({"share", 1000, 500});
            response.mountPointsVersion = 3;
            return Reply::With(Answer(m, std::move(response), &Control::WriteGetMountPointStatusResponse));
        });
        // The client's report is only acknowledged here; a test reads its text from the server's
        // TextsOf().
        server.On(Control::MessageNames::SetClientUploadTransferOverallStatus, [](const tinyxml2::XMLElement* m) {
            return Reply::With(Answer(m, Control::SetClientUploadTransferOverallStatusResponse(),
                                      &Control::WriteSetClientUploadTransferOverallStatusResponse));
        });
        server.On(Control::MessageNames::CancelTransfer,
                  [state](const tinyxml2::XMLElement* m) { return state->Cancel(m); });
        server.On(Control::MessageNames::SetDynamicBandwidth,
                  [state](const tinyxml2::XMLElement* m) { return state->SetBandwidth(m); });
        // Listening starts on the constructing thread, before the serving thread exists, so a
        // client may connect as soon as the constructor returns.
        if (state->settings.acceptTributaries) {
            state->tcpListener.Listen("127.0.0.1", TcpDataPort);
            tcpThread_ = std::thread([state] { state->ServeTcp(); });
        }
        // UDP comes in addition to TCP, never instead of it: with udp set, both threads run.
        if (state->settings.acceptTributaries && state->settings.udp)
            udpThread_ = std::thread([state] { state->ServeUdp(); });
    }
    // The flag is set before the knock, so that the accept it ends finds the flag up and the loop
    // stops. The UDP thread gets no knock and ends when its loop next tests the flag.
    ~ScriptedTransfers()
    {
        state_->stopping = true;
        if (tcpThread_.joinable()) {
            WakeAccept(TcpDataPort);
            tcpThread_.join();
        }
        if (udpThread_.joinable())
            udpThread_.join();
        // Comes after the joins: only the listener threads call Attach, so no new end can appear
        // once this one is stopped.
        state_->StopEnd();
    }
    ScriptedTransfers(const ScriptedTransfers&) = delete;
    ScriptedTransfers& operator=(const ScriptedTransfers&) = delete;

    // Until the server's end of the transfer ran to its end.
    bool WaitForEnd(std::chrono::milliseconds patience = std::chrono::seconds(120))
    {
        // Polls, because the end may not exist yet. The mutex is held during the 20 ms wait so
        // that StopEnd cannot destroy the end meanwhile, and is free during the 20 ms sleep so
        // that handlers and Attach get their turn. After a cancel there is no end left, and the
        // call returns false once the patience has run out.
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> lock(state_->mutex);
                if (state_->end && state_->end->WaitForEnd(std::chrono::milliseconds(20)))
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // The server end's state (0 before its tributary came).
    std::uint32_t ServerState() const
    {
        // Also 0 again after a cancel or a new registration, since both remove the end.
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->end ? state_->end->GetState() : 0;
    }
    // The server end's status, as its data channel measures it.
    boost::optional<TransferStatusRecord> ServerStatus() const
    {
        // None without an end, and also when the channel has no status to give.
        std::lock_guard<std::mutex> lock(state_->mutex);
        TransferStatusRecord record;
        if (!state_->end || !state_->end->GetChannel().GetStatus(record))
            return boost::none;
        return record;
    }
    // The bytes that opened the last tributary.
    std::vector<std::uint8_t> HeaderBytes() const
    {
        // Kept for refused tributaries too, and not cleared by a new registration: until the next
        // tributary comes, these are the bytes of the one before.
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->headerBytes;
    }
    // Which port took the last tributary.
    int TributaryPort() const
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->tributaryPort;
    }
    boost::optional<Ids::TransferID> LastTransferID() const
    {
        // None until the first registration; a cancel does not clear it.
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->transferID;
    }

private:
    // Handlers run on the control server's thread, Attach on the listener threads, and the
    // accessors on the test's. The mutex is not recursive: Register and StopEnd lock it themselves
    // and must be called without it.
    struct State {
        explicit State(TransferSettings s) : settings(std::move(s)) {}

        // The transfer is registered before the answer is written, because the client may open its
        // tributary as soon as it has read the ID. Direction 1 means that the server receives.
        Reply Upload(const tinyxml2::XMLElement* message)
        {
            const auto request = Control::ReadUploadRequest(message);
            std::vector<IO::ResumeData> resume = IO::CollectResumeData(settings.root, request->fileInformations);
            // Uses the resume data collected from the share folder even when uploadResume is set:
            // that setting changes only what the client is told.
            Register(Veltrane::Core::Common::Filer::MakeAbsoluteFileInformationsWithResumeOffset(
                         settings.root, IO::ApplyResumeData(request->fileInformations, resume)),
                     request->transferName, 1);
            // Runs with the new transfer registered and the mutex free, so the hook may call
            // accessors such as LastTransferID().
            if (settings.beforeUploadAnswer)
                settings.beforeUploadAnswer();
            Control::UploadResponse response;
            // Read without the mutex: only Register writes it, and Register runs on this same
            // control thread.
            response.transferID = *transferID;
            response.resumeDataList = settings.uploadResume ? *settings.uploadResume : resume;
            response.negotiatedBandwidthLimit = settings.negotiatedBandwidthLimit;
            return Reply::With(Answer(message, std::move(response), &Control::WriteUploadResponse));
        }

        // Builds the list in two forms: absolute paths for the server's own reading, relative ones
        // for the client. No transfer ID exists yet; the second step makes it.
        Reply DownloadPart1(const tinyxml2::XMLElement* message)
        {
            const auto request = Control::ReadDownloadPart1Request(message);
            std::vector<std::string> sources;
            for (const auto& path : request->paths)
                sources.push_back(settings.root + "/" + path);
            std::vector<IO::AbsoluteFileInformation> absolute;
            std::vector<IO::RelativeFileInformation> relative;
            Veltrane::Core::Common::Filer::BuildFileInformationList(sources, "", true, absolute, relative);
            {
                // Keeps the list as built for the second step. rewriteList alters only the copy
                // that is sent, so a test can show the client something other than what the server
                // will read.
                std::lock_guard<std::mutex> lock(mutex);
                downloadList = absolute;
            }
            Control::DownloadPart1Response response;
            response.fileInformations = settings.rewriteList ? settings.rewriteList(relative) : relative;
            return Reply::With(Answer(message, std::move(response), &Control::WriteDownloadPart1Response));
        }

        // Joins the list kept by the first step with the client's resume data, and registers the
        // result with direction 0, the server sending. The kept list is copied, not consumed; it
        // is empty if no first step came.
        Reply DownloadPart2(const tinyxml2::XMLElement* message)
        {
            const auto request = Control::ReadDownloadPart2Request(message);
            std::vector<IO::AbsoluteFileInformation> list;
            {
                std::lock_guard<std::mutex> lock(mutex);
                list = downloadList;
            }
            Register(IO::ApplyResumeData(list, request->resumeDataList), request->transferName, 0);
            Control::DownloadPart2Response response;
            response.transferID = *transferID;
            response.negotiatedBandwidthLimit = settings.negotiatedBandwidthLimit;
            return Reply::With(Answer(message, std::move(response), &Control::WriteDownloadPart2Response));
        }

        Reply Status(const tinyxml2::XMLElement* message)
        {
            std::unique_ptr<TransferStatusRecord> record;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // A record is shown from registration on, even before the tributary comes, until
                // the transfer is cancelled. With dropTributaries, Attach never creates an end, so
                // no record is shown at all.
                if (transferID && !cancelled && !(settings.dropTributaries && !end)) {
                    record = std::make_unique<TransferStatusRecord>();
                    // Without an end, or without a status from its channel, the record carries
                    // just the ID and the state, which is 0 while no end exists.
                    if (!end || !end->GetChannel().GetStatus(*record)) {
                        record->transferID = *transferID;
                        record->transferState = end ? end->GetState() : 0;
                    }
                    // Overwrites what the channel measured: a download runs with direction 0 here,
                    // yet is reported as 1 unless the setting says otherwise.
                    record->networkDirection = settings.reportedNetworkDirection;
                }
            }
            Control::OverallStatusResponse response;
            response.overallStatus = SessionStatus(std::move(record));
            return Reply::With(Answer(message, std::move(response), &Control::WriteOverallStatusResponse));
        }

        // Another transfer's ID changes nothing but gets the same answer. A transfer once
        // cancelled stays so until Register clears the mark.
        Reply Cancel(const tinyxml2::XMLElement* message)
        {
            const auto request = Control::ReadCancelTransferRequest(message);
            bool current = false;
            {
                std::lock_guard<std::mutex> lock(mutex);
                current = transferID == request->transferID;
                // The server forgets a cancelled transfer: its status shows
                // no record of it.
                cancelled = cancelled || current;
            }
            // Outside the block above, because StopEnd takes the mutex itself.
            if (current)
                StopEnd();
            return Reply::With(Answer(message, Control::CancelTransferResponse(), &Control::WriteCancelTransferResponse));
        }

        Reply SetBandwidth(const tinyxml2::XMLElement* message)
        {
            const auto request = Control::ReadSetDynamicBandwidthRequest(message);
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Acts on a running end only. A limit sent before the tributary came is not kept:
                // Attach starts the end with the negotiated one.
                if (end)
                    end->GetChannel().SetBandwidthLimit(request->bandwidthLimit);
            }
            return Reply::With(
                Answer(message, Control::SetDynamicBandwidthResponse(), &Control::WriteSetDynamicBandwidthResponse));
        }

        // The transfer the next tributary must name.
        void Register(const std::vector<IO::AbsoluteFileInformationWithResumeOffset>& files, const std::string& name,
                      std::uint32_t networkDirection)
        {
            // Attach refuses a tributary while an end exists, so the end of the previous transfer
            // has to go first.
            StopEnd();
            std::lock_guard<std::mutex> lock(mutex);
            // With a new ID each time, a late tributary of an earlier transfer no longer matches
            // and is refused.
            transferID = Ids::TransferID::NewID();
            cancelled = false;
            pendingFiles = files;
            pendingName = name;
            pendingDirection = networkDirection;
        }

        // Takes the end out under the mutex, which leaves it null for the other threads, and
        // destroys it with the mutex free, so that they need not wait for the teardown. Does
        // nothing when there is no end, so it may be called repeatedly.
        void StopEnd()
        {
            std::unique_ptr<ChannelEnd> stopped;
            {
                std::lock_guard<std::mutex> lock(mutex);
                stopped = std::move(end);
            }
            stopped.reset();
        }

        // A tributary has arrived: when it names the registered transfer,
        // the server's end runs over it.
        template <typename Connection>
        void Attach(Connection&& connection, const Veltrane::Core::Common::Channel::LegacyTributaryHeader& header,
                    std::vector<std::uint8_t> bytes, int port)
        {
            // The header and port are recorded before the check below, so a test can examine a
            // refused tributary as well.
            std::lock_guard<std::mutex> lock(mutex);
            headerBytes = std::move(bytes);
            tributaryPort = port;
            // Refused are a tributary before any registration, one with another ID, a second one
            // while an end exists, and each one under dropTributaries. The connection has not been
            // moved from at this point and stays with the caller.
            if (!transferID || header.GetTransferID() != *transferID || end || settings.dropTributaries)
                return;
            ChannelEnd::Options options;
            options.limit = settings.negotiatedBandwidthLimit;
            // Only in direction 0 does the server send, so an upload runs without the hook.
            if (pendingDirection == 0)
                options.writeHook = settings.sendHook;
            end = std::make_unique<ChannelEnd>(std::forward<Connection>(connection), std::move(options));
            // Opened under the same lock that stored it, so no handler or accessor sees an end
            // that is not opened yet.
            end->Open(pendingDirection, Veltrane::Core::Common::Filer::WorkUnitList(pendingName, pendingFiles),
                      *transferID);
        }

        // Takes one tributary at a time and reads its header on this thread. A failed accept or a
        // header cut short raises an exception that is swallowed, and the loop goes on to the next
        // connection.
        void ServeTcp()
        {
            while (!stopping) {
                Pal::Network::Socket socket;
                try {
                    socket = tcpListener.Accept(1);
                    // Tested before anything is read, so the destructor's knock, which sends no
                    // header, ends the loop at once.
                    if (!socket.IsValid() || stopping)
                        continue;
                    // Keeps a client that connects but sends no header from holding up this thread
                    // for good.
                    socket.SetReceiveTimeout(5000);
                    std::vector<std::uint8_t> bytes;
                    // The header reader asks for its bytes through this callback, which also
                    // appends them to a raw copy: a call for 4 bytes followed by one for 16 would
                    // leave 20, in order of arrival.
                    const auto header = Veltrane::Core::Common::Channel::ReceiveTributaryHeader(
                        [&](void* buffer, int length) {
                            socket.ReadFully(buffer, length);
                            const auto* data = static_cast<const std::uint8_t*>(buffer);
                            bytes.insert(bytes.end(), data, data + length);
                        });
                    Attach(std::move(socket), header, std::move(bytes), TcpDataPort);
                } catch (const std::exception&) {
                }
            }
        }

        void ServeUdp()
        {
            namespace Channel = Veltrane::Core::Common::Channel;
            Pal::Network::UdtSocket listener =
                Channel::MakeUdtDataSocket(Channel::DefaultUdtMaximumSegmentSize, 4 * 1024 * 1024);
            listener.Bind("127.0.0.1", settings.udpPort);
            listener.Listen(4);
            // The acceptor takes over the listener, which must be bound and listening before it is
            // moved.
            Pal::Network::UdtEpollAcceptor acceptor(std::move(listener));
            while (!stopping) {
                // The destructor's flag is tested between these calls, so this thread ends only
                // after the current one returns.
                acceptor.WaitAndAccept(
                    [&](Pal::Network::UdtSocket&& socket) {
                        std::vector<std::uint8_t> bytes;
                        const auto header = Channel::ReceiveTributaryHeader([&](void* buffer, int length) {
                            socket.ReceiveFully(static_cast<char*>(buffer), length);
                            const auto* data = static_cast<const std::uint8_t*>(buffer);
                            bytes.insert(bytes.end(), data, data + length);
                        });
                        Attach(std::move(socket), header, std::move(bytes), settings.udpPort);
                    },
                    1);
            }
        }

        TransferSettings settings;
        // Atomic because the listener loops read it without the mutex.
        std::atomic<bool> stopping{false};
        Pal::Network::Socket tcpListener; // the TCP serving thread's alone once it runs

        mutable std::mutex mutex;
        boost::optional<Ids::TransferID> transferID;                            // guarded by mutex
        bool cancelled = false;                                                 // guarded by mutex
        std::vector<IO::AbsoluteFileInformationWithResumeOffset> pendingFiles;  // guarded by mutex
        std::string pendingName;                                                // guarded by mutex
        // 1 for an upload, where the server receives; 0 for a download, where it sends.
        std::uint32_t pendingDirection = 1;                                     // guarded by mutex
        std::vector<IO::AbsoluteFileInformation> downloadList;                  // guarded by mutex
        // Null until Attach accepts a tributary, and again after StopEnd; a transfer that has run
        // to its end keeps it.
        std::unique_ptr<ChannelEnd> end;                                        // guarded by mutex
        std::vector<std::uint8_t> headerBytes;                                  // guarded by mutex
        int tributaryPort = 0;                                                  // guarded by mutex
    };

    std::shared_ptr<State> state_;
    // Started only when tributaries are accepted, so the destructor tests joinable() before it
    // joins.
    std::thread tcpThread_;
    std::thread udpThread_;
};

} // namespace ClientTest
