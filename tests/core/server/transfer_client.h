/*
 * Drives whole transfers against a live server from the client's side. The fixture logs in over
 * one control connection, and the session ID from that login then opens the data side. An upload
 * or a download is first agreed on the control connection, which yields the transfer ID; the bytes
 * then pass through a separate channel, and the end of the transfer is checked against the calls
 * the host recorded. The helpers depend on SetUp, which creates the connection, the session and
 * the local folder.
 */
#pragma once

// The data side of a client in the server's tests: the landed data channel
// over a TCP or UDP tributary, opened as the client core opens it.

#include "core/common/channel/transfer_tree.h"
#include "data_connection.h"
#include "live_server.h"
#include "rate_samples.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ServerTest {

using ChannelTest::ChannelEnd;
using ChannelTest::WritePatternFile;
using Types::Identifiers::SessionID;
using Types::Identifiers::TransferID;
using Types::IO::ChannelType;
using Types::Network::BandwidthBitsPerSecond;
namespace Channel = Veltrane::Core::Common::Channel;
namespace Filer = Veltrane::Core::Common::Filer;
namespace fs = std::filesystem;

// Bounds each wait on its own, so a transfer that hangs fails its test instead of blocking it.
// Upload waits twice and can therefore take up to two minutes.
constexpr std::chrono::seconds TransferTimeout(60);

// A small tree of what a transfer meets: an empty file, a file of exactly
// one page, a nested file, an empty folder and a name beyond ASCII.
inline fs::path MakeTree(const fs::path& root)
{
    const fs::path tree = root / "tree";
    WritePatternFile(tree / "empty.bin", 0, 1);
    WritePatternFile(tree / "page.bin", 4096, 2);
    // 100000 bytes are 24 pages of 4096 and 1696 bytes more, so this file ends in a partial page.
    WritePatternFile(tree / "sub" / "nested" / "data.bin", 100000, 3);
    fs::create_directories(tree / "sub" / "empty folder");
    // The literal is split before "d" because a hex escape takes in every hex digit that follows
    // it: "\xB8d" would be read as a single escape.
    WritePatternFile(tree / "\xC3\xBCn\xC3\xAF c\xC3\xB8" "d\xC3\xA9.txt", 1234, 4);
    return tree;
}

class Transfers : public LiveServerTest {
protected:
    void SetUp() override
    {
        // The base class goes first, as the next line already needs the host.
        LiveServerTest::SetUp();
        local = host->Root() + "/local";
        fs::create_directories(local);
        connection = std::make_unique<ControlConnection>();
        sessionID = Login(*connection, TestSupport::Alice)->sessionID;
    }
    void TearDown() override
    {
        // The client's end closes before the base class tears down its part, the reverse of the
        // order in SetUp.
        connection.reset();
        LiveServerTest::TearDown();
    }

    // Only asks for the upload: no file data moves until a sender is opened with the transfer ID
    // of the reply. Without a proposed limit the request carries an absent one.
    std::unique_ptr<Control::UploadResponse> RequestUpload(const std::vector<Types::IO::RelativeFileInformation>& files,
                                                           ChannelType type,
                                                           boost::optional<BandwidthBitsPerSecond> proposed = {})
    {
        auto request = NewRequest<Control::UploadRequest>();
        request.mountPoint = "Files";
        request.fileInformations = files;
        request.channelType = type;
        request.proposedBandwidthLimit = proposed;
        return connection->Call(Control::WriteUploadRequest(request), Control::ReadUploadResponse);
    }

    // Uploads the tree into the share "Files" and returns the transfer.
    TransferID Upload(const fs::path& tree, ChannelType type)
    {
        std::vector<Types::IO::AbsoluteFileInformation> absolute;
        std::vector<Types::IO::RelativeFileInformation> relative;
        // The server sees the relative list and answers with resume entries that are indexes into
        // it. Those entries are applied to the absolute list below, so both lists must hold the
        // same files in the same order.
        Filer::BuildFileInformationList({tree.string()}, "", true, absolute, relative);
        const auto reply = RequestUpload(relative, type);
        auto sender = OpenTributary(type, sessionID, reply->transferID);
        sender->Open(Channel::NetworkDirection::Send,
                     Filer::WorkUnitList("upload", Types::IO::ApplyResumeData(absolute, reply->resumeDataList)),
                     reply->transferID);
        EXPECT_TRUE(sender->WaitForEnd(TransferTimeout));
        EXPECT_EQ(sender->GetState(), Channel::TransferState::Completed);
        // The sender's state is the view of this end alone. Waiting for the host's call as well
        // lets a caller look at the server's side after it has reported the transfer.
        EXPECT_TRUE(host->WaitForCall("Transfer " + reply->transferID.ToString() + " state 3", TransferTimeout));
        return reply->transferID;
    }

    // Downloads the share's "tree" into the local folder "download", with
    // the receiving end's progress sampled every 50 ms if asked.
    void Download(ChannelType type, RateSamples* samples = nullptr)
    {
        const std::string destination = local + "/download";
        fs::create_directories(destination);
        const StartedDownload started =
            StartDownload(*connection, sessionID, type, "Files", {"tree"}, destination);
        const TransferID transferID = started.transferID;
        const auto& receiver = started.receiver;
        EXPECT_TRUE(samples != nullptr
                        ? SampleUntilEnd(*receiver, *samples, std::chrono::milliseconds(50), TransferTimeout)
                        : receiver->WaitForEnd(TransferTimeout));
        EXPECT_EQ(receiver->GetState(), Channel::TransferState::Completed);

        // The client tells the server how the download ended. The host's calls are counted
        // straight after the reply, without a wait, so the server has to make its one call before
        // it answers.
        auto third = NewRequest<Control::DownloadPart3Request>();
        third.transferID = transferID;
        third.transferState = static_cast<std::int32_t>(Channel::TransferState::Completed);
        third.numberOfFilesDownloaded = static_cast<std::int32_t>(started.fileCount);
        connection->Call(Control::WriteDownloadPart3Request(third), Control::ReadDownloadPart3Response);
        EXPECT_EQ(host->CountCalls("Transfer " + transferID.ToString() + " state 3 files " +
                                   std::to_string(started.fileCount)),
                  1u);
    }

    std::string local;
    std::unique_ptr<ControlConnection> connection;
    SessionID sessionID;
};

} // namespace ServerTest
