/*
 * Drives the client's data channel over real loopback sockets and checks what it refuses, what it
 * sends first and what it still reports once a transfer has ended. A test configures the client
 * with a host and user, then opens it for upload, for download or directly with a list of work
 * units. Where a connection is expected, a small peer accepts it on a thread of its own, reads the
 * tributary header and either holds the socket or hands it to a channel end that plays the server.
 * The peer must be created before the client opens, because its port is one of the arguments.
 */
#include "core/client/data_channel_client.h"

#include "client_test_support.h"
#include "core/common/channel/loopback_transfer.h"
#include "core/common/channel/pattern_file.h"
#include "core/common/channel/tributary_header.h"
#include "core/common/filer/work_unit_list.h"
#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ClientTest {
namespace {

namespace fs = std::filesystem;
namespace IO = Veltrane::Core::Types::IO;
using Client::Detail::DataChannelClient;
using TestSupport::FailureOf;
using Veltrane::Core::Common::Channel::TransferState::Completed;

// The server's end of one tributary on a free port: it takes the header
// and then, given a plan, runs a data channel over the connection.
class DataPeer {
public:
    // The listener is built before the thread starts, so Port() can be used as soon as the
    // constructor returns, whether or not the thread has reached Accept. The thread keeps its own
    // copy of start.
    explicit DataPeer(std::function<std::unique_ptr<ChannelTest::ChannelEnd>(Pal::Network::Socket&&)> start = {})
        : listener_(NetworkTest::ListenOnLoopback()), thread_([this, start] {
              // An exception that left the thread would end the whole test program. Swallowed
              // here, a failed accept or read leaves header_ empty, and the comparison in the test
              // fails instead.
              try {
                  Pal::Network::Socket socket = listener_.Accept(10);
                  // Bounds the wait for a client that connects but sends too few bytes; without it
                  // the join in the destructor could hang.
                  socket.SetReceiveTimeout(5000);
                  std::vector<std::uint8_t> bytes(Veltrane::Core::Common::Channel::LegacyTributaryHeader::Size);
                  socket.ReadFully(bytes.data(), static_cast<int>(bytes.size()));
                  {
                      // The lock covers just the assignment and is released before start runs.
                      std::lock_guard<std::mutex> lock(mutex_);
                      header_ = bytes;
                  }
                  // The header has been consumed by now, so a channel end begins with the first
                  // byte after it. Without a plan the socket moves to a member, which keeps the
                  // connection open until the peer is destroyed.
                  if (start)
                      end_ = start(std::move(socket));
                  else
                      socket_ = std::move(socket);
              } catch (const std::exception&) {
              }
          })
    {
    }
    // The join comes first because the thread is what writes end_; stopping before it could miss a
    // channel end that is still being made.
    ~DataPeer()
    {
        if (thread_.joinable())
            thread_.join();
        // Null when no plan was given or when the thread failed before start returned.
        if (end_)
            end_->Stop();
    }

    int Port() const { return listener_.GetLocalEndpoint().GetPort(); }
    // The first 40 bytes that arrived.
    std::vector<std::uint8_t> Header()
    {
        // Waiting for the thread guarantees that the header is complete or has failed for good. It
        // may be called once per peer: joining a thread that has already been joined throws.
        thread_.join();
        thread_ = std::thread();
        std::lock_guard<std::mutex> lock(mutex_);
        return header_;
    }

private:
    Pal::Network::Socket listener_;
    std::mutex mutex_;
    std::vector<std::uint8_t> header_; // guarded by mutex_
    Pal::Network::Socket socket_;
    std::unique_ptr<ChannelTest::ChannelEnd> end_;
    // Declared last, so that the listener, the mutex and the other members it touches exist before
    // it runs.
    std::thread thread_;
};

class DataChannelClientTest : public ClientTestBase {
protected:
    // Not simulated, TCP unless configured otherwise, and no socket buffer size of its own.
    DataChannelClient client_{false, ChannelType::Tcp, boost::none};
    Ids::TransferID transferID_ = Ids::TransferID::NewID();
    Ids::SessionID sessionID_ = Ids::SessionID::NewID();
};

// Describes a file from offset 0 without touching the disk, so a path such as "/x" need not exist.
// A test that really transfers data must pass the true size of the file it wrote.
std::vector<IO::AbsoluteFileInformationWithResumeOffset> OneFile(const std::string& path, std::int64_t size = 10)
{
    return {{IO::AbsoluteFileInformation(path, size, 0644, Pal::Time::UtcDateTime(), false), 0}};
}

// Nothing is set to listen for this test, so a check made after connecting would report a
// connection failure in place of these texts. Each call leaves one argument empty, which ties each
// message to its argument.
TEST_F(DataChannelClientTest, RefusesEmptyArgumentsBeforeConnecting)
{
    client_.Configure("127.0.0.1", "user", boost::none);
    const std::vector<IO::RelativeFileInformationWithResumeOffset> none;
    const std::vector<IO::RelativeFileInformationWithResumeOffset> one = {
        {IO::RelativeFileInformation("x", 10, 0644, Pal::Time::UtcDateTime(), false), 0}};
    const auto upload = [&](const std::string& name,
                            const std::vector<IO::AbsoluteFileInformationWithResumeOffset>& files) {
        client_.OpenForUpload(transferID_, sessionID_, name, "s", "d", ChannelType::Tcp, files, boost::none, 1, 1,
                              boost::none, false, false, {});
    };
    const auto download = [&](const std::string& name,
                              const std::vector<IO::RelativeFileInformationWithResumeOffset>& files,
                              const std::string& destination) {
        client_.OpenForDownload(transferID_, sessionID_, name, "s", "d", ChannelType::Tcp, files, destination,
                                boost::none, 1, 1, boost::none, false, false, {});
    };
    EXPECT_EQ(FailureOf([&] { upload("", OneFile("/x")); }), "Object is not expected to be empty: transferName");
    EXPECT_EQ(FailureOf([&] { upload("name", {}); }), "Object is not expected to be empty: absoluteSourceFiles");
    EXPECT_EQ(FailureOf([&] { download("", one, "/tmp"); }), "Object is not expected to be empty: transferName");
    EXPECT_EQ(FailureOf([&] { download("name", none, "/tmp"); }),
              "Object is not expected to be empty: relativeSourcePaths");
    EXPECT_EQ(FailureOf([&] { download("name", one, ""); }),
              "Object is not expected to be empty: destinationDirectory");
    EXPECT_FALSE(client_.IsOpen());
}

// Unlike empty names and lists, empty identifiers are reported as a "Value", and a type outside
// the enumeration is reported by its number.
TEST_F(DataChannelClientTest, RefusesEmptyIdentifiersAndUnknownChannelTypes)
{
    DataPeer peer;
    client_.Configure("127.0.0.1", "user", boost::none);
    const auto open = [&](const Ids::TransferID& transfer, const Ids::SessionID& session, ChannelType type) {
        client_.Open(transfer, session, "s", "d", type, 0, 0, static_cast<std::uint32_t>(peer.Port()), 1,
                     boost::none, boost::none, Veltrane::Core::Common::Filer::WorkUnitList("name", OneFile("/x")),
                     {});
    };
    EXPECT_EQ(FailureOf([&] { open(Ids::TransferID(), sessionID_, ChannelType::Tcp); }),
              "Value is not expected to be empty: transferID");
    EXPECT_EQ(FailureOf([&] { open(transferID_, Ids::SessionID(), ChannelType::Tcp); }),
              "Value is not expected to be empty: sessionID");
    EXPECT_EQ(FailureOf([&] { open(transferID_, sessionID_, static_cast<ChannelType>(2)); }),
              "Unhandled Channel type: 2");
    EXPECT_FALSE(client_.IsOpen());
    // Asking for the status of a closed client throws; it does not return false.
    EXPECT_EQ(FailureOf([&] {
                  Veltrane::Core::Common::Channel::TransferStatusRecord record;
                  client_.GetStatus(record);
              }),
              "Not open.");
    // No data channel yet: nothing to limit.
    EXPECT_NO_THROW(client_.SetBandwidthLimit(BandwidthBitsPerSecond(1000000)));
    EXPECT_NO_THROW(client_.ResetStatus());
    // The refusals above leave the client fit to open. This connection also gives the peer's
    // thread the header it is waiting for.
    open(transferID_, sessionID_, ChannelType::Tcp);
}

TEST_F(DataChannelClientTest, SendsTheLegacyHeaderWithSwappedIdentifiersWhenAsked)
{
    TestSupport::TempDir folder;
    ChannelTest::WritePatternFile(fs::path(folder.Path()) / "x", 10, 1);
    DataPeer peer;
    client_.Configure("127.0.0.1", "user", boost::none);
    client_.OpenForUpload(transferID_, sessionID_, "name", "s", "d", ChannelType::Tcp, OneFile(folder / "x"),
                          boost::none, static_cast<std::uint32_t>(peer.Port()), 1, boost::none, true, true, {});
    Veltrane::Core::Common::Channel::TributaryHeader expected(sessionID_, transferID_);
    expected.SwapGuidByteOrder();
    const auto& bytes = expected.ToBytes();
    // Header() waits for the peer's thread, so the bytes have arrived. The legacy form is the part
    // of the full header from byte 16 up to byte 56, which makes 40 bytes.
    EXPECT_EQ(peer.Header(), std::vector<std::uint8_t>(bytes.begin() + 16, bytes.begin() + 56));
    EXPECT_EQ(client_.GetNetworkDirection(), 0u);
    // The swap affects what is sent; the client still reports the identifier as it was given.
    EXPECT_EQ(client_.GetTransferID(), boost::make_optional(transferID_));
    client_.Close();
    EXPECT_FALSE(client_.GetTransferID());
}

TEST_F(DataChannelClientTest, ADownloadKeepsItsFinalStatusUntilItIsClosed)
{
    TestSupport::TempDir source;
    TestSupport::TempDir destination;
    ChannelTest::WritePatternFile(fs::path(source.Path()) / "x", 5000, 2);
    const IO::RelativeFileInformation entry("x", 5000, 0600, Pal::Time::UtcDateTime(), false);
    // The plan runs on the peer's thread and refers to source and the fixture. Both are created
    // before the peer and so outlive the join in its destructor.
    DataPeer peer([&](Pal::Network::Socket&& socket) {
        auto end = std::make_unique<ChannelTest::ChannelEnd>(std::move(socket), ChannelTest::ChannelEnd::Options());
        end->Open(0, Veltrane::Core::Common::Filer::WorkUnitList("name", OneFile(source / "x", 5000)), transferID_);
        return end;
    });
    client_.Configure("127.0.0.1", "user", boost::none);
    client_.OpenForDownload(transferID_, sessionID_, "name", "s", "d", ChannelType::Tcp, {{entry, 0}},
                            destination.Path(), boost::none, static_cast<std::uint32_t>(peer.Port()), 1, boost::none,
                            false, false, {});
    EXPECT_EQ(client_.GetNetworkDirection(), 1u);
    // Waits at most 1000 times 10 ms, about ten seconds, for an end state. The check below then
    // fails if none has appeared.
    for (int wait = 0; wait < 1000 && !client_.GetEndedTransferState(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(client_.GetEndedTransferState(), boost::make_optional(Completed));

    Veltrane::Core::Common::Channel::TransferStatusRecord record;
    ASSERT_TRUE(client_.GetStatus(record));
    EXPECT_EQ(record.transferState, Completed);
    EXPECT_EQ(record.dataTransferDirection, boost::make_optional<std::uint32_t>(1));
    EXPECT_EQ(TestSupport::ReadFile(destination / "x"), TestSupport::ReadFile(source / "x"));
    // The end of the transfer does not close the client; that is left to Close, which discards the
    // status.
    EXPECT_TRUE(client_.IsOpen());

    client_.Close();
    EXPECT_EQ(FailureOf([&] { client_.GetStatus(record); }), "Not open.");
    // A closed client gives 0, the same value as an upload, so the direction alone does not tell
    // the two apart.
    EXPECT_EQ(client_.GetNetworkDirection(), 0u);
}

// 4 MiB is 4194304 bytes. A configured 1000000 is below that and kept, 8000000 is cut down to it,
// and no configuration asks for the full 4194304.
TEST_F(DataChannelClientTest, AsksForSocketBuffersOfAtMostFourMebibytes)
{
    struct Case {
        boost::optional<std::int32_t> configured;
        std::int32_t asked;
    };
    for (const Case& c : std::vector<Case>{{1000000, 1000000}, {8000000, 4194304}, {boost::none, 4194304}})
        EXPECT_EQ(DataChannelClient(false, ChannelType::Tcp, c.configured).GetSocketBufferSize(), c.asked);
}

// Configure does not connect, so the host may be a made-up name. With no type given, the one from
// the constructor holds; a later call with a type replaces it.
TEST_F(DataChannelClientTest, TakesTheConfiguredChannelTypeElseItsDefault)
{
    DataChannelClient client(true, ChannelType::Udp, boost::none);
    EXPECT_TRUE(client.IsSimulated());
    client.Configure("host", "user", boost::none);
    EXPECT_EQ(client.GetChannelType(), ChannelType::Udp);
    client.Configure("host", "user", ChannelType::Tcp);
    EXPECT_EQ(client.GetChannelType(), ChannelType::Tcp);
}

} // namespace
} // namespace ClientTest
