// How a transfer ends when one side cannot go on, with nobody closing
// anything for it: an end whose run aborts ends its connection, so that the
// other end aborts at once instead of waiting for data that never comes,
// and a connection that moves no byte for the idle limit ends its transfer,
// as does one whose peer acknowledges nothing more. Over TCP and over the
// reliable UDP transport.

#include "core/types/io/part_file.h"
#include "loopback_transfer.h"
#include "pal/network/network_error.h"
#include "pal/network/network_test_support.h"
#include "support/temp_dir.h"
#include "tests/udt/scripted_peer.h"
#include "transfer_tree.h"
#include "udt_loopback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace ChannelTest {
namespace {

using Channel::TransferState::Aborted;

// Far less than the minute the ends used to wait before anything ended,
// and enough for a loaded machine.
constexpr std::chrono::seconds EndsWithin(30);

// A second instead of a minute, for the ends started while it lives.
struct ShortIdleLimit {
    ShortIdleLimit() { Channel::SetDataConnectionIdleLimitForTests(std::chrono::milliseconds(1000)); }
    ~ShortIdleLimit() { Channel::SetDataConnectionIdleLimitForTests(boost::none); }
};

// The two ends of one connection of the parameter's kind, each with a data
// channel that the test may leave unopened, so that its connection is held
// by nobody who reads or writes it.
class Connected {
public:
    explicit Connected(bool udp)
    {
        if (udp) {
            ConnectedUdtPair pair = ConnectUdtOverLoopback();
            sender_ = std::make_unique<ChannelEnd>(std::move(pair.client), ChannelEnd::Options());
            receiver_ = std::make_unique<ChannelEnd>(std::move(pair.server), ChannelEnd::Options());
        } else {
            NetworkTest::ConnectedPair pair = NetworkTest::ConnectOverLoopback();
            sender_ = std::make_unique<ChannelEnd>(std::move(pair.client), ChannelEnd::Options());
            receiver_ = std::make_unique<ChannelEnd>(std::move(pair.server), ChannelEnd::Options());
        }
    }

    ChannelEnd& Sender() { return *sender_; }
    ChannelEnd& Receiver() { return *receiver_; }

private:
    std::unique_ptr<ChannelEnd> sender_;
    std::unique_ptr<ChannelEnd> receiver_;
};

class DataChannelEnd : public testing::TestWithParam<bool> {
protected:
    bool Udp() const { return GetParam(); }
};

// The source cannot be read, before the first segment or after it: the
// sending end aborts, and the receiving end follows at once, keeping the
// whole segments it has for a resume.
TEST_P(DataChannelEnd, ASendingEndThatAbortsEndsTheReceivingEnd)
{
    struct Case {
        const char* name;
        std::int64_t size;
        std::function<void(const fs::path&)> spoil;
    };
    const Case cases[] = {
        {"shrinks before it is read", 3 * MiB, [](const fs::path& file) { fs::resize_file(file, MiB); }},
        {"is removed before it is read", 3 * MiB, [](const fs::path& file) { fs::remove(file); }},
        {"shrinks into its second segment", 36 * MiB, [](const fs::path& file) { fs::resize_file(file, 33 * MiB); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TestSupport::TempDir source;
        TestSupport::TempDir destination;
        const fs::path file = fs::path(source.Path()) / "going.bin";
        WritePatternFile(file, test.size, 4);
        TransferPlans plans = PlanTransfer({file.string()}, destination.Path());
        test.spoil(file);

        Connected ends(Udp());
        const TransferID transferID = TransferID::NewID();
        ends.Receiver().Open(1, std::move(plans.receiving), transferID);
        ends.Sender().Open(0, std::move(plans.sending), transferID);
        ASSERT_TRUE(ends.Sender().WaitForEnd(EndsWithin));
        EXPECT_EQ(ends.Sender().GetState(), Aborted);
        ASSERT_TRUE(ends.Receiver().WaitForEnd(EndsWithin));
        EXPECT_EQ(ends.Receiver().GetState(), Aborted);

        const fs::path copy = fs::path(destination.Path()) / "going.bin";
        EXPECT_FALSE(fs::exists(copy));
        const fs::path part = Veltrane::Core::Types::IO::PartFile::AddSuffix(copy.string());
        if (fs::exists(part)) {
            EXPECT_EQ(fs::file_size(part) % (32 * MiB), 0u);
        }
    }
}

// The peer connected and then moved nothing: it neither sends to a
// receiving end nor reads what a sending end writes. The end aborts once
// the idle limit has passed.
TEST_P(DataChannelEnd, AConnectionThatMovesNoByteForTheIdleLimitEndsItsTransfer)
{
    const ShortIdleLimit limit;
    for (const bool sending : {false, true}) {
        SCOPED_TRACE(sending ? "peer that reads nothing" : "silent peer");
        TestSupport::TempDir source;
        TestSupport::TempDir destination;
        // More than the connection's buffers hold, so that the writes stall.
        const fs::path file = fs::path(source.Path()) / "waiting.bin";
        WritePatternFile(file, 40 * MiB, 5);
        TransferPlans plans = PlanTransfer({file.string()}, destination.Path());

        Connected ends(Udp());
        ChannelEnd& active = sending ? ends.Sender() : ends.Receiver();
        active.Open(sending ? 0 : 1, sending ? std::move(plans.sending) : std::move(plans.receiving),
                    TransferID::NewID());
        ASSERT_TRUE(active.WaitForEnd(EndsWithin));
        EXPECT_EQ(active.GetState(), Aborted);
        EXPECT_FALSE(fs::exists(fs::path(destination.Path()) / "waiting.bin"));
    }
}

// A peer of the UDP transport that keeps the connection up, its
// keep-alives telling the transport it is there, but acknowledges none of
// the data: the transport gives such a connection up never (only a silent
// peer breaks it), so the sending end, its data written and waiting for
// the acknowledgements, aborts once they stayed away for the idle limit.
TEST(DataChannelEndUdp, APeerThatNeverAcknowledgesEndsTheSendingEndAfterTheIdleLimit)
{
    const ShortIdleLimit limit;
    TestSupport::TempDir source;
    TestSupport::TempDir destination;
    // Little enough for the send buffer: every byte is written at once.
    const fs::path file = fs::path(source.Path()) / "unacknowledged.bin";
    WritePatternFile(file, 100000, 6);
    TransferPlans plans = PlanTransfer({file.string()}, destination.Path());

    UdtLoopbackListener listener;
    UdtTest::ScriptedPeer peer(listener.port);
    const auto answer = peer.Connect(UdtTest::Handshake{}, 2000);
    ASSERT_TRUE(answer.has_value());
    const std::int32_t accepted = (*answer)[6];
    ChannelEnd sender(listener.socket.Accept(), ChannelEnd::Options());

    std::atomic<bool> done{false};
    std::atomic<int> dataPackets{0};
    std::thread keepingAlive([&] {
        while (!done) {
            peer.SendControl(UdtTest::KeepAliveType, 0, accepted, {0});
            peer.Receive(100, [&](const UdtTest::WirePacket& packet) {
                if (!packet.IsControl())
                    ++dataPackets;
                return false;
            });
        }
    });
    sender.Open(0, std::move(plans.sending), TransferID::NewID());
    const bool ended = sender.WaitForEnd(std::chrono::seconds(20));
    done = true;
    keepingAlive.join();
    ASSERT_TRUE(ended) << "the sending end still waits for acknowledgements";
    EXPECT_EQ(sender.GetState(), Aborted);
    EXPECT_GT(dataPackets.load(), 0) << "the data went out";
}

INSTANTIATE_TEST_SUITE_P(Channels, DataChannelEnd, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Udp" : "Tcp"; });

} // namespace
} // namespace ChannelTest
