// The scripted peer itself: the harnesses that drive it (the fuzz targets
// under libFuzzer's time-out alarm among them) see signals arrive while it
// waits for a packet.

#include "tests/udt/scripted_peer.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using UdtTest::ScriptedPeer;

void Ignore(int)
{
}

// A signal handler without SA_RESTART, as an alarm's: the signal ends a
// wait in poll with EINTR.
class InterruptingHandler {
public:
    InterruptingHandler()
    {
        struct sigaction action {};
        action.sa_handler = &Ignore;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGUSR2, &action, &previous_);
    }
    ~InterruptingHandler() { sigaction(SIGUSR2, &previous_, nullptr); }
    InterruptingHandler(const InterruptingHandler&) = delete;
    InterruptingHandler& operator=(const InterruptingHandler&) = delete;

private:
    struct sigaction previous_ {};
};

TEST(ScriptedPeer, ASignalDuringTheWaitDoesNotEndIt)
{
    InterruptingHandler handler;
    ScriptedPeer receiver(1);
    ScriptedPeer sender(receiver.Port());
    const pthread_t waiting = pthread_self();
    std::atomic<bool> done{false};
    std::thread signals([&] {
        // Signals all through the wait; the packet comes after the first few.
        for (int i = 0; i < 20 && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            pthread_kill(waiting, SIGUSR2);
            if (i == 10)
                sender.SendHandshake(UdtTest::Handshake{});
        }
    });
    const auto start = std::chrono::steady_clock::now();
    const auto packet = receiver.ReceiveHandshake(5000);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    done = true;
    signals.join();
    ASSERT_TRUE(packet.has_value()) << "gave up after "
                                    << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()
                                    << " ms";
    EXPECT_EQ((*packet)[6], UdtTest::Handshake{}.socketId);
    EXPECT_LT(elapsed, std::chrono::seconds(4)) << "the packet ends the wait";

    // With nothing to come, the wait still ends at its time.
    std::thread more([waiting] {
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            pthread_kill(waiting, SIGUSR2);
        }
    });
    const auto again = std::chrono::steady_clock::now();
    EXPECT_FALSE(receiver.ReceiveHandshake(300).has_value());
    const auto waited = std::chrono::steady_clock::now() - again;
    more.join();
    EXPECT_GE(waited, std::chrono::milliseconds(290));
    EXPECT_LT(waited, std::chrono::seconds(3));
}

} // namespace
