#pragma once

// The client's side of a transfer's data connection to the server on
// loopback: the landed data channel over a TCP or UDP tributary, opened as
// the client core opens it. No test framework, so benchmarks use it too.

#include "core/common/channel/loopback_transfer.h"
#include "core/common/channel/tributary_header.h"
#include "server_test_client.h"

#include <memory>
#include <string>
#include <vector>

namespace ServerTest {

inline std::unique_ptr<ChannelTest::ChannelEnd> OpenTributary(Types::IO::ChannelType type,
                                                             const Types::Identifiers::SessionID& sessionID,
                                                             const Types::Identifiers::TransferID& transferID,
                                                             ChannelTest::ChannelEnd::Options options = {})
{
    namespace Channel = Veltrane::Core::Common::Channel;
    const Channel::TributaryHeader header(sessionID, transferID);
    if (type == Types::IO::ChannelType::Tcp) {
        Pal::Network::Socket socket;
        socket.Connect("127.0.0.1", TcpDataPort, 5);
        Channel::SendTributaryHeader(socket, header, false);
        return std::make_unique<ChannelTest::ChannelEnd>(std::move(socket), std::move(options));
    }
    Pal::Network::UdtSocket socket = Channel::MakeUdtDataSocket(Channel::DefaultUdtMaximumSegmentSize, 0);
    socket.Connect("127.0.0.1", UdpDataPort, 5);
    Channel::SendTributaryHeader(socket, header, false);
    return std::make_unique<ChannelTest::ChannelEnd>(std::move(socket), std::move(options));
}

// A download begun as the client core begins one: downloadPart1 and
// downloadPart2 for the share's paths, then the receiving end opened into
// the destination folder, resuming from the part files there.
struct StartedDownload {
    Types::Identifiers::TransferID transferID;
    std::size_t fileCount = 0;
    std::unique_ptr<ChannelTest::ChannelEnd> receiver;
};

inline StartedDownload StartDownload(ControlConnection& connection, const Types::Identifiers::SessionID& sessionID,
                                     Types::IO::ChannelType type, const std::string& mountPoint,
                                     const std::vector<std::string>& paths, const std::string& destination,
                                     ChannelTest::ChannelEnd::Options options = {})
{
    namespace Channel = Veltrane::Core::Common::Channel;
    namespace Filer = Veltrane::Core::Common::Filer;
    auto first = NewRequest<Control::DownloadPart1Request>();
    first.mountPoint = mountPoint;
    first.paths = paths;
    const auto files =
        connection.Call(Control::WriteDownloadPart1Request(first), Control::ReadDownloadPart1Response)
            ->fileInformations;
    auto second = NewRequest<Control::DownloadPart2Request>();
    second.mountPoint = mountPoint;
    second.resumeDataList = Types::IO::CollectResumeData(destination, files);
    second.channelType = type;
    StartedDownload started;
    started.transferID =
        connection.Call(Control::WriteDownloadPart2Request(second), Control::ReadDownloadPart2Response)->transferID;
    started.fileCount = files.size();
    started.receiver = OpenTributary(type, sessionID, started.transferID, std::move(options));
    started.receiver->Open(Channel::NetworkDirection::Receive,
                           Filer::WorkUnitList("download", Filer::MakeAbsoluteFileInformationsWithResumeOffset(
                                                               destination, Types::IO::ApplyResumeData(
                                                                                files, second.resumeDataList))),
                           started.transferID);
    return started;
}

} // namespace ServerTest
