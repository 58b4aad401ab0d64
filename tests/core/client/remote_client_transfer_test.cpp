// Uploads and downloads of the remote client through real data channels:
// the scripted server answers the transfer requests and runs the server's
// end over the tributary the client opens.

#include "core/client/remote_client.h"

#include "client_test_support.h"
#include "client_tree.h"
#include "core/common/channel/transfer_tree.h"
#include "core/types/io/part_file.h"
#include "scripted_transfers.h"
#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace ClientTest {
namespace {

namespace fs = std::filesystem;
using ChannelTest::ExpectSameTree;
using ChannelTest::MiB;
using ChannelTest::WritePatternFile;
using TestSupport::FailureOf;
using Veltrane::Core::Common::Channel::TransferState::Aborted;
using Veltrane::Core::Common::Channel::TransferState::Completed;
using Veltrane::Core::Common::Filer::SegmentSize;

// The server's end sends nothing: every write times out, as on a connection
// that takes nothing, until the transfer is stopped.
ChannelTest::ChannelEnd::WriteHook SendingNothing()
{
    // The real write function is ignored, so not a byte leaves. The short sleep keeps a sender
    // that tries again after each time-out from spinning.
    return [](const ChannelTest::Channel::StreamTributary::WriteFunction&, const void*, int,
              Pal::Network::NetworkError* error) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The error must be set along with the -1, as it is what marks the failed write as a
        // time-out.
        error->Set(Pal::Network::NetworkErrorCode::Timeout);
        return -1;
    };
}

// A scripted server with a share folder of its own, and a client logged in
// to it with a local folder.
struct Peer {
    // The initializers rely on the order in which the members are declared: `share` must exist
    // before its path is taken, and `server` before `transfers` attaches to it. The login waits
    // for the body, when the transfer answers are in place.
    Peer(LoginSettings login, TransferSettings transfer)
        : server(std::move(login)), transfers(server, WithRoot(std::move(transfer), share.Path()))
    {
        LogIn(client);
    }
    // Static because it runs in the initializer list, before the object is complete. It replaces
    // whatever root the caller's settings held.
    static TransferSettings WithRoot(TransferSettings transfer, const std::string& root)
    {
        transfer.root = root;
        return transfer;
    }
    // Sets the version alone and leaves the other login settings at their defaults.
    static LoginSettings OfVersion(const std::string& version)
    {
        LoginSettings login;
        login.softwareVersion = version;
        return login;
    }

    // Members are destroyed from the bottom up: first the client with its channels, then the
    // transfers, then the server, and the folders last, when nobody uses their files anymore. Keep
    // this order when adding members.
    TestSupport::TempDir share;
    TestSupport::TempDir local;
    ScriptedServer server;
    ScriptedTransfers transfers;
    Client::RemoteClient client = MakeRemoteClient();
};

class RemoteClientTransferTest : public ClientTestBase {
protected:
    // Has to run before the other helpers, which use the pointers it fills. Settings passed in
    // keep everything but the root, which is always the fixture's share folder.
    void Start(LoginSettings login = {}, TransferSettings transfer = {}, ChannelType channelType = ChannelType::Tcp,
               bool simulated = false)
    {
        transfer.root = share_.Path();
        server_ = std::make_unique<ScriptedServer>(std::move(login));
        transfers_ = std::make_unique<ScriptedTransfers>(*server_, std::move(transfer));
        client_ = std::make_unique<Client::RemoteClient>(MakeRemoteClient(channelType, boost::none, simulated));
        // The login comes last, so the client meets a server that already knows how to answer
        // transfers.
        LogIn(*client_);
    }
    // Sends the folder recursively to the top of the share, so a local folder "tree" ends up as
    // "tree" in the share folder.
    Ids::TransferSessionIDs UploadTree(const fs::path& tree)
    {
        return client_->Upload("Transfer", "Source", "Destination", Sources({tree}), "share", "", boost::none, true);
    }
    Ids::TransferSessionIDs DownloadTree()
    {
        // The counterpart of UploadTree: the share's "tree" arrives as "tree" in the local folder.
        return client_->Download("Transfer", "Source", "Destination", "share", {"tree"}, local_.Path(), boost::none,
                                 true);
    }
    // A request of this name must have arrived already, because back() on an empty list is
    // undefined. Tests wait for the transfer or the request first.
    std::string LastRequest(const std::string& name) const { return server_->TextsOf(name).back(); }

    // The folders stand first so that they outlast the server and the client, which may still hold
    // files in them open.
    TestSupport::TempDir local_;
    TestSupport::TempDir share_;
    std::unique_ptr<ScriptedServer> server_;
    std::unique_ptr<ScriptedTransfers> transfers_;
    // Last: goes first, closing its channels while the server still runs.
    std::unique_ptr<Client::RemoteClient> client_;
};


TEST_F(RemoteClientTransferTest, ATransferOverUdpGoesToThePortTheServerNamed)
{
    LoginSettings login;
    // The port is given twice on purpose: here it is what the login tells the client, and below it
    // is where the server's end listens. The two must agree, or the client connects to a port
    // where nobody answers.
    login.udpPort = 5007;
    TransferSettings transfer;
    transfer.udp = true;
    transfer.udpPort = 5007;
    Start(login, transfer, ChannelType::Udp);
    const fs::path tree = MakeTree(local_.Path(), false);
    UploadTree(tree);
    const auto record = WaitUntilFinished(*client_);
    // WaitUntilFinished gives an empty result when it saw no finished transfer, so this has to
    // hold before the record is read.
    ASSERT_TRUE(record);
    EXPECT_EQ(record->transferState, Completed);
    ExpectSameTree(tree, fs::path(share_.Path()) / "tree");
    // Matching files alone would not show the route. This checks the port at which the data
    // connection really came in.
    EXPECT_EQ(transfers_->TributaryPort(), 5007);
}

// What each transfer request carries, as the server reads it.
TEST_F(RemoteClientTransferTest, TransferRequestsCarryTheCallersChoices)
{
    LoginSettings login;
    // With this setting the client has to report the end of a download in a downloadPart3 request,
    // which the second half of the test examines.
    login.downloadsRequireConfirmation = true;
    Start(login);
    const fs::path tree = MakeTree(local_.Path(), false);
    UploadTree(tree);
    // The upload has to be complete before the download below, which fetches the same tree back
    // from the share.
    ASSERT_TRUE(WaitUntilFinished(*client_));
    const auto upload = Control::ReadUploadRequest(ParsedRequest(LastRequest("upload")).message);
    EXPECT_EQ(upload->transferName, "Transfer");
    EXPECT_EQ(upload->sourceLabel, "Source");
    EXPECT_EQ(upload->destinationLabel, "Destination");
    EXPECT_EQ(upload->mountPoint, "share");
    EXPECT_EQ(upload->channelType, ChannelType::Tcp);
    EXPECT_TRUE(upload->isRecursive);
    EXPECT_FALSE(upload->isSimulated);
    // The tree has six entries in the upload's list, and the report of the download further down
    // counts six files as well.
    EXPECT_EQ(upload->fileInformations.size(), 6u);
    // An upload ends without a report.
    EXPECT_EQ(server_->CountOf(Control::MessageNames::DownloadPart3), 0u);

    // The tree goes into a folder of its own, so it does not land on the original that was
    // uploaded.
    const auto ids = client_->Download("Transfer", "Source", "Destination", "share", {"tree"}, local_ / "back",
                                       boost::none, true);
    ASSERT_TRUE(WaitUntilFinished(*client_));
    // The caller's labels go to the data channel only.
    const auto start = Control::ReadDownloadPart2Request(ParsedRequest(LastRequest("downloadPart2")).message);
    EXPECT_EQ(start->sourceLabel, "");
    EXPECT_EQ(start->destinationLabel, "");
    EXPECT_EQ(start->transferName, "Transfer");
    // The report may still be on its way when the status already says finished. Without this wait
    // LastRequest could find no request to read.
    ASSERT_TRUE(server_->WaitFor(Control::MessageNames::DownloadPart3));
    const auto done = Control::ReadDownloadPart3Request(ParsedRequest(LastRequest("downloadPart3")).message);
    // The report names the transfer by the ID that Download returned, which ties it to the right
    // one. A success carries an empty fault text.
    EXPECT_EQ(done->transferID, ids.GetTransferID());
    EXPECT_EQ(done->transferState, static_cast<std::int32_t>(Completed));
    EXPECT_EQ(done->numberOfFilesDownloaded, 6);
    EXPECT_EQ(done->faultString, "");
    // Exactly one report: neither the upload before nor the later status polls add another.
    EXPECT_EQ(server_->CountOf(Control::MessageNames::DownloadPart3), 1u);
    // Each status poll of the download pushed this end's own status.
    EXPECT_EQ(server_->CountOf(Control::MessageNames::SetClientUploadTransferOverallStatus),
              server_->CountOf(Control::MessageNames::GetMountPointStatus));
}




// A server that names paths outside the destination, or mode bits beyond
// the permission bits, writes nothing outside the destination.
TEST_F(RemoteClientTransferTest, RefusesWhatAHostileServerNames)
{
    // The failure text also steers the test: "<no failure>" sends a case through the checks of a
    // completed download, and another text through those of a refused one.
    struct Case {
        const char* name;
        std::string path;
        std::uint32_t permissions;
        std::string failure;
    };
    // Seen from the destination, "../x" and "tree/../../x" both mean an "x" in the folder above
    // it, the place checked at the end. The mode 07777 adds the set-user-ID, set-group-ID and
    // sticky bits to the permission bits.
    for (const Case& c : std::vector<Case>{
             {"parent folder", "../x", 0644, "Cannot embed '..' in relative paths."},
             {"deeper parent folder", "tree/../../x", 0644, "Cannot embed '..' in relative paths."},
             {"absolute path", local_.Path() + "/../x", 0644, "Relative path cannot begin with /"},
             {"all mode bits", "x", 07777, "<no failure>"},
         }) {
        SCOPED_TRACE(c.name);
        TransferSettings transfer;
        // The server's list gets the path and mode of the case while size and time stay true. Only
        // what the server claims is altered, not the file it holds.
        transfer.rewriteList = [&c](std::vector<IO::RelativeFileInformation> files) {
            for (auto& file : files)
                file = IO::RelativeFileInformation(c.path, file.GetSize(), c.permissions, file.GetLastWriteTime(),
                                                   file.IsDirectory());
            return files;
        };
        Peer peer({}, transfer);
        auto& server = peer.server;
        auto& client = peer.client;
        const TestSupport::TempDir& parent = peer.local;
        // One level below the folder under watch, so that a file which escapes by one level lands
        // where the test can see it.
        const std::string destination = parent / "destination";
        fs::create_directories(destination);
        // The requested file exists in the share. The refusal can therefore only come from the
        // rewritten list and not from a missing file.
        WritePatternFile(fs::path(peer.share.Path()) / "x", 100, 6);
        // The refusal comes out of Download itself, not later through the status.
        EXPECT_EQ(FailureOf([&] {
                      client.Download("Transfer", "Source", "Destination", "share", {"x"}, destination, boost::none,
                                      false);
                  }),
                  c.failure);
        if (c.failure == "<no failure>") {
            const auto record = WaitUntilFinished(client);
            ASSERT_TRUE(record);
            EXPECT_EQ(record->transferState, Completed);
            struct stat status {};
            ASSERT_EQ(::stat((destination + "/x").c_str(), &status), 0);
            // Of 07777, the permission bits 0777 arrive in full and the three higher bits are
            // dropped.
            EXPECT_EQ(status.st_mode & 07777, 0777u);
        } else {
            // The client checked the list before it asked the server to start, so the second
            // request of the download was not sent.
            EXPECT_EQ(server.CountOf(Control::MessageNames::DownloadPart2), 0u);
        }
        EXPECT_FALSE(fs::exists(parent / "x"));
        // Exactly one entry, the destination itself. This also catches a stray file under another
        // name than "x".
        EXPECT_EQ(std::distance(fs::directory_iterator(parent.Path()), fs::directory_iterator()), 1);
    }
}

// A server that announces more than the local disk holds gets no
// download started: nothing is asked of it and nothing is written.
TEST_F(RemoteClientTransferTest, RefusesADownloadLargerThanTheLocalFreeSpace)
{
    TransferSettings transfer;
    // Claims 2^50 bytes for a file of 100. The shift is done on a 64-bit value because an int is
    // too narrow for it, and the result is the 1125899906842624 in the expected message.
    transfer.rewriteList = [](std::vector<IO::RelativeFileInformation> files) {
        for (auto& file : files)
            file = IO::RelativeFileInformation(file.GetPath(), std::int64_t(1) << 50, file.GetPermissions(),
                                               file.GetLastWriteTime(), file.IsDirectory());
        return files;
    };
    Peer peer({}, transfer);
    WritePatternFile(fs::path(peer.share.Path()) / "x", 100, 6);
    // The folder does not exist yet, so the free space has to be determined without creating it
    // first. The last check confirms that it is still missing.
    const std::string destination = peer.local / "destination";
    // With a start position of 0, rfind returns 0 only if the message begins with this text. The
    // rest of the message is left open.
    EXPECT_EQ(FailureOf([&] {
                  peer.client.Download("Transfer", "Source", "Destination", "share", {"x"}, destination, boost::none,
                                       false);
              }).rfind("Not enough free space in '" + destination + "' for the transfer: it needs 1125899906842624 "
                       "bytes, ",
                       0),
              0u);
    EXPECT_EQ(peer.server.CountOf(Control::MessageNames::DownloadPart2), 0u);
    EXPECT_FALSE(fs::exists(destination));
}

TEST_F(RemoteClientTransferTest, CancelsARunningDownloadAndReportsItsEnd)
{
    LoginSettings login;
    login.downloadsRequireConfirmation = true;
    TransferSettings transfer;
    // The server stalls once the first segment has gone.
    auto sent = std::make_shared<std::atomic<std::int64_t>>(0);
    // The hook lets exactly one segment through and then answers with time-outs. The counter is
    // shared and atomic because the hook keeps its own copy of the pointer and runs while the test
    // does other things.
    transfer.sendHook = [sent](const ChannelTest::Channel::StreamTributary::WriteFunction& write, const void* data,
                               int length, Pal::Network::NetworkError* error) {
        if (sent->load() >= SegmentSize) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            error->Set(Pal::Network::NetworkErrorCode::Timeout);
            return -1;
        }
        // The length is cut to what is left of the segment: with 100 bytes to go, a write of 4096
        // passes on 100. A partial write is normal for the caller, which gets the number back.
        const int written =
            write(data, static_cast<int>(std::min<std::int64_t>(length, SegmentSize - sent->load())), error);
        // A failed write returns a negative number, which must not be added to the count.
        if (written > 0)
            *sent += written;
        return written;
    };
    Start(login, transfer);
    // The small file fits into the first segment with room to spare, and the large one must not
    // fit into the remainder. At the moment of the cancel one file is thus complete and the other
    // is not.
    WritePatternFile(fs::path(share_.Path()) / "tree" / "a first.txt", 100, 7);
    WriteCrossingFile(fs::path(share_.Path()) / "tree" / "b large.bin");
    const auto ids = DownloadTree();

    // Wait until the first segment, and with it the first file, is in.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Cancelling earlier could catch the download before the first file is complete, and the
    // checks on that file would fail by chance.
    for (;;) {
        const auto status = client_->GetOverallStatus();
        // There may be a status without a transfer record, so the pointer is tested before it is
        // used.
        if (status->GetTransferStatus() && status->GetTransferStatus()->bytesTransferred >= SegmentSize)
            break;
        // Ends the test with a failure after a minute if the segment does not arrive, where the
        // loop would otherwise run on.
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // An ID the client does not know yields false and leaves the running transfer alone, as the
    // successful cancel after it shows.
    EXPECT_FALSE(client_->CancelTransfer(Ids::TransferID::NewID()));
    EXPECT_TRUE(client_->CancelTransfer(ids.GetTransferID()));
    // The data channel is closed by the time CancelTransfer returns, which is why a second cancel
    // finds nothing to stop.
    EXPECT_FALSE(client_->IsDataChannelOpen());
    EXPECT_FALSE(client_->CancelTransfer(ids.GetTransferID()));

    // Both searches run over this one copy, so their positions can be compared.
    const auto names = server_->RequestNames();
    const auto cancel = std::find(names.begin(), names.end(), "cancelTransfer");
    const auto report = std::find(names.begin(), names.end(), "downloadPart3");
    ASSERT_NE(cancel, names.end());
    ASSERT_NE(report, names.end());
    // The server hears of the cancel before it gets the final report of the download.
    EXPECT_LT(cancel - names.begin(), report - names.begin());
    // Three calls were made and one request went out: the two that returned false sent nothing.
    EXPECT_EQ(server_->CountOf(Control::MessageNames::CancelTransfer), 1u);
    const auto done = Control::ReadDownloadPart3Request(ParsedRequest(LastRequest("downloadPart3")).message);
    EXPECT_EQ(done->transferState, static_cast<std::int32_t>(Aborted));
    EXPECT_GE(done->numberOfFilesDownloaded, 1);
    // The file that was complete before the cancel stays, with its full content.
    EXPECT_EQ(TestSupport::ReadFile(local_ / "tree/a first.txt"),
              TestSupport::ReadFile(share_ / "tree/a first.txt"));
    // The unfinished file must not appear under its final name, where it could be taken for a
    // complete one.
    EXPECT_FALSE(fs::exists(fs::path(local_.Path()) / "tree" / "b large.bin"));
}

// The server cannot be told, but the local transfer stops all the same.
TEST_F(RemoteClientTransferTest, ACancelThatCannotBeSentStillStopsTheTransfer)
{
    TransferSettings transfer;
    // The download cannot finish by itself, so it is certain to be running when the cancel comes.
    transfer.sendHook = SendingNothing();
    Start({}, transfer);
    WritePatternFile(fs::path(share_.Path()) / "tree" / "x.bin", 100000, 8);
    const auto ids = DownloadTree();
    // Installed once the download is running, so that the loss hits the cancel request alone.
    server_->On(Control::MessageNames::CancelTransfer, [](const tinyxml2::XMLElement*) { return Reply::Drop(); });
    // The caller gets the connection's failure and is not told that the cancel went well. The
    // checks after it show that the local end was shut down before the exception got out.
    EXPECT_THROW(client_->CancelTransfer(ids.GetTransferID()), Pal::Network::SslStreamException);
    EXPECT_FALSE(client_->IsDataChannelOpen());
    // The transfer counts as gone although the server confirmed nothing, so a repeated cancel has
    // nothing to do.
    EXPECT_FALSE(client_->CancelTransfer(ids.GetTransferID()));
}


TEST_F(RemoteClientTransferTest, AStatusPollDuringADownloadTellsServersNewerThan6Only)
{
    // The two versions lie directly on both sides of the boundary: 6.0 is not told, 6.1 is.
    for (const std::string version : {"6.0", "6.1"}) {
        SCOPED_TRACE(version);
        Peer peer(Peer::OfVersion(version), {});
        auto& server = peer.server;
        auto& client = peer.client;
        WritePatternFile(fs::path(peer.share.Path()) / "x", 1000, 12);
        client.Download("Transfer", "Source", "Destination", "share", {"x"}, peer.local.Path(), boost::none, false);
        const auto record = WaitUntilFinished(client);
        ASSERT_TRUE(record);
        // From the client's side a download is direction 1, receiving.
        EXPECT_EQ(record->networkDirection, 1u);
        const std::size_t polls = server.CountOf(Control::MessageNames::GetMountPointStatus);
        // Without at least one poll the comparison for 6.1 would be zero with zero and prove
        // nothing.
        EXPECT_GE(polls, 1u);
        EXPECT_EQ(server.CountOf(Control::MessageNames::SetClientUploadTransferOverallStatus),
                  version == "6.1" ? polls : 0u);
    }
}

TEST_F(RemoteClientTransferTest, OldServersGetTheOldHeader)
{
    struct Case {
        std::string version;
        std::size_t headerSize;
        bool swapped;
    };
    // The two changes came at different versions. The size goes from 40 to 4096 bytes between 5.2
    // and 5.9, and the swapped GUID byte order ends between 5.9 and 6.0, so 5.9 has the new size
    // with the old order.
    for (const Case& c : std::vector<Case>{{"5.2", 40, true}, {"5.9", 4096, true}, {"6.0", 4096, false}}) {
        SCOPED_TRACE(c.version);
        Peer peer(Peer::OfVersion(c.version), {});
        auto& transfers = peer.transfers;
        WritePatternFile(fs::path(peer.local.Path()) / "x", 1000, 13);
        const auto ids = peer.client.Upload("Transfer", "Source", "Destination",
                                            Sources({fs::path(peer.local.Path()) / "x"}), "share", "", boost::none,
                                            false);
        // The header arrives on the server's side some time after Upload returns. The wait is at
        // most 500 times 10 milliseconds, five seconds, and if nothing has come by then the
        // comparison fails on an empty list.
        for (int wait = 0; wait < 500 && transfers.HeaderBytes().empty(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The expected header is built from the IDs that Upload returned, so the test also proves
        // that the data connection carries those.
        Veltrane::Core::Common::Channel::TributaryHeader expected(ids.GetSessionID(), ids.GetTransferID());
        if (c.swapped)
            expected.SwapGuidByteOrder();
        const auto& bytes = expected.ToBytes();
        const std::vector<std::uint8_t> sent = transfers.HeaderBytes();
        // The short header is a cut from the long one: it leaves out the first 16 bytes and takes
        // bytes 16 to 55. The 4096-byte header starts at byte 0.
        const std::size_t offset = c.headerSize == 40 ? 16 : 0;
        EXPECT_EQ(sent, std::vector<std::uint8_t>(bytes.begin() + offset, bytes.begin() + offset + c.headerSize));
    }
}


// ---- What the server accepted and this end then failed to run

TEST_F(RemoteClientTransferTest, ALocalFailureAfterTheServerAcceptedCancelsTheTransferThere)
{
    struct Case {
        const char* name;
        TransferSettings transfer;
        std::string failure;
    };
    TransferSettings badResume;
    // The upload lists one file, whose index is 0, so an entry for index 5 points past the list.
    // The client notices this after the server has accepted the upload.
    badResume.uploadResume = std::vector<IO::ResumeData>{{5, 0}};
    TransferSettings noListener;
    // The server accepts the request but takes no data connection, so the client fails while
    // opening its channel.
    noListener.acceptTributaries = false;
    for (Case& c : std::vector<Case>{
             {"resume entry beyond the list", badResume,
              "Invalid index for resume offset, value is outside the size of the collection it is intended for."},
             {"no data listener", noListener, ""},
         }) {
        SCOPED_TRACE(c.name);
        Peer peer({}, c.transfer);
        auto& server = peer.server;
        WritePatternFile(fs::path(peer.local.Path()) / "x", 1000, 15);
        const std::string failure = FailureOf([&] {
            peer.client.Upload("Transfer", "Source", "Destination", Sources({fs::path(peer.local.Path()) / "x"}),
                               "share", "", boost::none, false);
        });
        EXPECT_NE(failure, "<no failure>");
        // An empty expected text means that the wording is left open, as for the missing listener.
        // The check before it still demands a failure.
        if (!c.failure.empty()) {
            EXPECT_EQ(failure, c.failure);
        }
        // Stops the test here if the count is wrong, because the next statement reads the first
        // cancel request.
        ASSERT_EQ(server.CountOf(Control::MessageNames::CancelTransfer), 1u);
        const auto cancel = Control::ReadCancelTransferRequest(
            ParsedRequest(server.TextsOf(Control::MessageNames::CancelTransfer).at(0)).message);
        // The cancel names the transfer by the ID the server last accepted. With another ID the
        // server would keep waiting for data.
        EXPECT_EQ(cancel->transferID, *peer.transfers.LastTransferID());
        EXPECT_FALSE(peer.client.IsDataChannelOpen());
    }
}

// The sending end failed: the status says the transfer is over. The server
// learns it from the end of the connection, or, when its status still
// showed the transfer running, from one cancel; never from more.
TEST_F(RemoteClientTransferTest, AnUploadWhoseSendingFailedIsReportedAbortedNotRunning)
{
    TransferSettings transfer;
    const fs::path source = fs::path(local_.Path()) / "vanishing.bin";
    // Deletes the file after the client has listed it and before the client learns that the upload
    // was accepted. The list is valid, but the sender no longer finds the file. The path is
    // captured by value, as the server keeps the hook.
    transfer.beforeUploadAnswer = [source] { fs::remove(source); };
    Start({}, transfer);
    // The file has to exist when Upload is called, since an upload with nothing to send is refused
    // before a request goes out.
    WritePatternFile(source, 100000, 16);
    // Upload returns without an exception here. The failure of the sender shows in the status
    // alone.
    client_->Upload("Transfer", "Source", "Destination", Sources({source}), "share", "", boost::none, false);
    const auto record = WaitUntilFinished(*client_, std::chrono::seconds(30));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->transferState, Aborted);
    // Asked again twice, because the state must hold: a later poll may not go back to running or
    // lose the record.
    EXPECT_EQ(client_->GetOverallStatus()->GetTransferStatus()->transferState, Aborted);
    EXPECT_EQ(client_->GetOverallStatus()->GetTransferStatus()->transferState, Aborted);
    EXPECT_LE(server_->CountOf(Control::MessageNames::CancelTransfer), 1u);
}

// The server took the data connection's header and closed it, as it does
// with one from another address than the session's (a NAT pool, a client
// with several addresses), past its pending-connection limit or for a
// transfer it cannot start; the session stays up and shows no record of
// the transfer. The status turns aborted within seconds instead of never:
// at once when this end failed, and a little later when it had sent
// everything into the connection's buffers before the connection ended.
TEST_F(RemoteClientTransferTest, ATransferTheServerNeverTookEndsAborted)
{
    struct Case {
        const char* name;
        // Both UDP cases listen on the default port: a closed listener
        // leaves it at once.
        bool udp;
        bool upload;
        std::int64_t size;
    };
    // The two TCP uploads fail in different ways. 100000 bytes can vanish into the buffers without
    // an error on this end, while 24 MiB cannot, so the sender itself runs into the closed
    // connection.
    const Case cases[] = {
        {"small upload over TCP", false, true, 100000},
        {"upload over TCP larger than the connection holds", false, true, 24 * MiB},
        {"upload over UDP", true, true, 100000},
        {"download over TCP", false, false, 100000},
        {"download over UDP", true, false, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir share;
        TestSupport::TempDir local;
        TransferSettings transfer;
        transfer.root = share.Path();
        transfer.udp = c.udp;
        // This makes the server's end take the data connection and then close it instead of
        // running the transfer.
        transfer.dropTributaries = true;
        // A new server for each case, destroyed at the end of the round before the next one
        // starts. The client is declared after it and so closes first.
        ScriptedServer server;
        ScriptedTransfers transfers(server, transfer);
        Client::RemoteClient client = MakeRemoteClient(c.udp ? ChannelType::Udp : ChannelType::Tcp);
        LogIn(client);
        // The file is created on the side that sends: in the local folder for an upload, in the
        // share for a download.
        const fs::path source = fs::path(c.upload ? local.Path() : share.Path()) / "x.bin";
        WritePatternFile(source, c.size, 17);
        const auto ids = c.upload ? client.Upload("Transfer", "Source", "Destination", Sources({source}), "share", "",
                                                  boost::none, false)
                                  : client.Download("Transfer", "Source", "Destination", "share", {"x.bin"},
                                                    local.Path(), boost::none, false);
        // A longer limit than usual, as the small uploads turn aborted only after a delay.
        const auto record = WaitUntilFinished(client, std::chrono::seconds(40));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->transferState, Aborted);
        // The server shows no record of this transfer, so the client must supply one itself, with
        // the ID that the call returned.
        EXPECT_EQ(record->transferID, ids.GetTransferID());
        EXPECT_EQ(record->networkDirection, c.upload ? 0u : 1u);
        if (c.upload) {
            // An aborted upload is cancelled at the server once, however many polls were needed to
            // see the end.
            EXPECT_EQ(server.CountOf(Control::MessageNames::CancelTransfer), 1u);
        }
    }
}

// A cancel on another thread closes the data channel while a status poll
// of the download waits for the server: the poll reports the transfer
// canceled, never "Not open.".
TEST_F(RemoteClientTransferTest, ACancelDuringAStatusPollReportsTheTransferCanceled)
{
    TransferSettings transfer;
    // The download runs until it is cancelled.
    transfer.sendHook = SendingNothing();
    Start({}, transfer);
    WritePatternFile(fs::path(share_.Path()) / "tree" / "x.bin", 100000, 18);
    const auto ids = DownloadTree();

    // The poll's first request lets the cancel start and go out behind it;
    // the poll's report waits until the cancel has closed the data channel.
    std::thread cancelling;
    // Atomic because the cancelling thread writes it and the test reads it.
    std::atomic<bool> cancelled{false};
    // The thread is started on the first request alone. Later polls come through here too, and
    // assigning to a thread that is still joinable would end the program.
    server_->On(Control::MessageNames::GetMountPointStatus, [&](const tinyxml2::XMLElement* m) {
        if (!cancelling.joinable()) {
            cancelling = std::thread([&] { cancelled = client_->CancelTransfer(ids.GetTransferID()); });
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        Control::GetMountPointStatusResponse response;
        response.diskStatusList.push_back({"share", 1000, 500});
        return Reply::With(Answer(m, std::move(response), &Control::WriteGetMountPointStatusResponse));
    });
    server_->On(Control::MessageNames::SetClientUploadTransferOverallStatus, [&](const tinyxml2::XMLElement* m) {
        // The limit keeps the poll from hanging if the data channel stays open. The test then goes
        // on and fails at its checks.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Holding this reply back fixes the order: when the poll continues, the channel it was
        // reporting on is already closed.
        while (client_->IsDataChannelOpen() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Reply::With(Answer(m, Control::SetClientUploadTransferOverallStatusResponse(),
                                  &Control::WriteSetClientUploadTransferOverallStatusResponse));
    });

    boost::optional<OverallStatus> status;
    // The status is assigned inside the lambda, so an exception leaves it empty and is reported as
    // text.
    EXPECT_EQ(FailureOf([&] { status = client_->GetOverallStatus(); }), "<no failure>");
    // If the handler did not run there is no thread, and join() would throw.
    ASSERT_TRUE(cancelling.joinable());
    // Joined before the result is read, and before the thread object is destroyed, which must not
    // happen while it is joinable.
    cancelling.join();
    EXPECT_TRUE(cancelled);
    ASSERT_TRUE(status);
    ASSERT_NE(status->GetTransferStatus(), nullptr);
    EXPECT_EQ(status->GetTransferStatus()->transferState, Aborted);
    // Later polls say the same.
    const auto record = WaitUntilFinished(*client_, std::chrono::seconds(10));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->transferState, Aborted);
    // The poll, the cancel and the later polls together send one cancel request.
    EXPECT_EQ(server_->CountOf(Control::MessageNames::CancelTransfer), 1u);
}

// ---- Checks before anything is sent

TEST_F(RemoteClientTransferTest, RefusesTransfersWithNothingToMove)
{
    Start();
    const fs::path folder = fs::path(local_.Path()) / "folder";
    // The folder has a file in it, so the case without recursion fails because of the flag and not
    // because the folder is empty.
    WritePatternFile(folder / "inside.txt", 10, 17);
    // A real file whose name ends in the suffix of part files. It exists, and yet it does not
    // count as something to upload.
    WritePatternFile(fs::path(local_.Path()) / ("part" + Veltrane::Core::Types::IO::PartFile::GetSuffix()), 10, 18);
    // The helpers fix everything but the sources and the recursion, so a case shows just what it
    // is about.
    const auto upload = [&](const std::vector<boost::filesystem::path>& sources, bool recursive) {
        client_->Upload("Transfer", "Source", "Destination", sources, "share", "", boost::none, recursive);
    };
    const auto download = [&](const std::vector<std::string>& paths) {
        client_->Download("Transfer", "Source", "Destination", "share", paths, local_.Path(), boost::none, true);
    };
    struct Case {
        const char* name;
        std::function<void()> action;
        std::string failure;
    };
    // A part file, a missing file and a folder without recursion all leave an empty list and share
    // one error. For downloads an empty list has its own error, and an absolute path is refused
    // both alone and after a valid one.
    for (const auto& c : std::vector<Case>{
             {"only a part file",
              [&] { upload({local_ / ("part" + Veltrane::Core::Types::IO::PartFile::GetSuffix())}, true); },
              "user error 1"},
             {"only a missing file", [&] { upload({local_ / "missing"}, true); }, "user error 1"},
             {"a folder without recursion", [&] { upload({folder.string()}, false); }, "user error 1"},
             {"an unknown share",
              [&] {
                  client_->Upload("Transfer", "Source", "Destination", {folder.string()}, "other", "", boost::none,
                                  true);
              },
              "user error 5"},
             {"no remote path", [&] { download({}); }, "user error 2"},
             {"an absolute remote path", [&] { download({"a", "/b"}); }, "user error 3"},
             {"only an absolute remote path", [&] { download({"/a"}); }, "user error 3"},
         })
        EXPECT_EQ(UserFailureOf(c.action), c.failure) << c.name;
    // Start() does not clear the record in this fixture, so the login is the one entry to expect.
    EXPECT_EQ(server_->RequestNames(), std::vector<std::string>{"authentication"});
    // With no transfer running, a cancel returns false and does not throw.
    EXPECT_FALSE(client_->CancelTransfer(Ids::TransferID::NewID()));
}

TEST_F(RemoteClientTransferTest, AClosedClientStartsNoTransfer)
{
    // A client of its own that never logs in. The fixture's server is not started either.
    Client::RemoteClient client = MakeRemoteClient();
    EXPECT_EQ(FailureOf([&] {
                  client.Upload("Transfer", "Source", "Destination", {local_.Path()}, "share", "", boost::none, true);
              }),
              "Closed, not connected or trying to reconnect.");
    EXPECT_EQ(FailureOf([&] {
                  client.Download("Transfer", "Source", "Destination", "share", {"x"}, local_.Path(), boost::none,
                                  true);
              }),
              "Closed, not connected or trying to reconnect.");
    // Kept for later, even without a session.
    client.SetDynamicBandwidth(BandwidthBitsPerSecond(3000000));
    // The value is held by the client itself, so it can be read back unchanged with no server to
    // ask.
    EXPECT_EQ(client.GetDynamicBandwidth(), boost::make_optional(BandwidthBitsPerSecond(3000000)));
}

TEST_F(RemoteClientTransferTest, TellsTheServerItsSocketBufferSizeAtMostFourMebibytes)
{
    struct Case {
        boost::optional<std::int32_t> configured;
        std::int32_t requested;
    };
    // The limit is 4 * 1024 * 1024 = 4194304. The configured 8388608 is cut down to it, a missing
    // value is sent as the limit, and 1048576 goes out unchanged.
    for (const Case& c : std::vector<Case>{{8 * 1024 * 1024, 4194304}, {boost::none, 4194304}, {1048576, 1048576}}) {
        ScriptedServer server;
        // The server refuses the upload, which is enough here: the request is recorded before the
        // refusal, and no data channel has to be opened.
        server.On(Control::MessageNames::Upload, [](const tinyxml2::XMLElement*) {
            return Reply::With(Veltrane::Core::Common::Rpc::MakeExceptionResponse("Internal Server Error.",
                                                                                  "std::exception"));
        });
        Client::RemoteClient client = MakeRemoteClient(ChannelType::Tcp, c.configured);
        LogIn(client);
        // Without an existing file the client would refuse the upload itself, and there would be
        // no request to read.
        WritePatternFile(fs::path(local_.Path()) / "x", 10, 19);
        EXPECT_EQ(FailureOf([&] {
                      client.Upload("Transfer", "Source", "Destination", {local_ / "x"}, "share", "", boost::none,
                                    false);
                  }),
                  "Internal Server Error.");
        const auto request =
            Control::ReadUploadRequest(ParsedRequest(server.TextsOf(Control::MessageNames::Upload).at(0)).message);
        EXPECT_EQ(request->socketBufferSize, c.requested);
        // A transfer the server refused was not started there, so there is nothing to cancel. This
        // is the opposite of a local failure after the server has accepted.
        EXPECT_EQ(server.CountOf(Control::MessageNames::CancelTransfer), 0u);
    }
}

TEST_F(RemoteClientTransferTest, TakesUdpSegmentSizesFrom1024To9000)
{
    // The constructor takes the 100 as it is, although SetUdpMtu would refuse it. The range is
    // checked in the setter.
    Client::RemoteClient client = Client::RemoteClient(Ids::ClientApplicationID::NewID(), false, ChannelType::Udp,
                                                       boost::none, 100, boost::none);
    EXPECT_EQ(client.GetUdpMtu(), boost::make_optional<std::int32_t>(100));
    // The nearest values outside the range on either side, one below 1024 and one above 9000.
    for (const std::int32_t refused : {1023, 9001})
        EXPECT_EQ(UserFailureOf([&] { client.SetUdpMtu(refused); }), "user error 13");
    // A refused value leaves the earlier one in place.
    EXPECT_EQ(client.GetUdpMtu(), boost::make_optional<std::int32_t>(100));
    // Both limits belong to the range.
    for (const std::int32_t taken : {1024, 9000}) {
        client.SetUdpMtu(taken);
        EXPECT_EQ(client.GetUdpMtu(), boost::make_optional(taken));
    }
}

} // namespace
} // namespace ClientTest
