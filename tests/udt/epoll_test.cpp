/*
 * Drives epoll sets directly, with no real UDT connection behind them. A test creates a set,
 * registers socket ids or system descriptors in it, reports readiness through FakeConnection as a
 * connection would, and checks what a wait hands back. WaitCore returns whether anything was ready
 * and gives the number through its last argument, while Wait returns the number itself and throws
 * when the time runs out. Failures arrive as exceptions, which ErrorCodeOf turns into numbers. The
 * blocking tests run the wait on a second thread and trigger it from the first.
 */
#include "udt/epoll.h"

#include "tests/udt/error_code_of.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

using Clock = std::chrono::steady_clock;

using Udt::UdtEpoll;

using UdtTest::ErrorCodeOf;

namespace {

using IdSet = std::set<std::int32_t>;

// The cast rounds toward zero, so a wait of 59.9 ms reads as 59 and would fail a lower bound of
// 60.
std::int64_t MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A connected pair of stream sockets, closed at the end of the test.
struct SocketPair {
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
    ~SocketPair()
    {
        ::close(fd[0]);
        ::close(fd[1]);
    }
    // If socketpair fails, the -1 values make the close calls fail with EBADF instead of closing
    // descriptor 0.
    int fd[2] = {-1, -1};
};

// Stands in for a connection: its own list of epoll ids, updated as the
// connections update theirs.
struct FakeConnection {
    // The id list goes in as a modifiable object and may come back shorter, because UpdateEvents
    // drops the sets it no longer knows.
    void Report(UdtEpoll& epoll, std::int32_t events, bool enable) { epoll.UpdateEvents(id, epollIds, events, enable); }
    std::int32_t id;
    IdSet epollIds;
};

} // namespace

// A released id is not handed out again, so a stale id kept by a caller cannot come to mean a
// newer set.
TEST(UdtEpollTest, IdsCountUpFromOne)
{
    UdtEpoll epoll;
    EXPECT_EQ(epoll.Create(), 1);
    EXPECT_EQ(epoll.Create(), 2);
    EXPECT_EQ(epoll.Release(1), 0);
    EXPECT_EQ(epoll.Create(), 3);
}

TEST(UdtEpollTest, UnknownIdsFailWith5013)
{
    UdtEpoll epoll;
    const std::int32_t released = epoll.Create();
    epoll.Release(released);
    IdSet read;
    std::int32_t count = 0;
    // The first six calls use an id that was once valid, the last one an id that never existed.
    // The wait has a time-out of 0, so it could not block even if the id were accepted.
    const std::function<void()> calls[] = {
        [&] { epoll.Release(released); },
        [&] { epoll.AddUdtSocket(released, 7, nullptr); },
        [&] { epoll.RemoveUdtSocket(released, 7); },
        [&] { epoll.AddSystemSocket(released, 0, nullptr); },
        [&] { epoll.RemoveSystemSocket(released, 0); },
        [&] { epoll.WaitCore(released, &read, nullptr, 0, nullptr, nullptr, &count); },
        [&] { epoll.Release(99); },
    };
    for (const auto& call : calls)
        EXPECT_EQ(ErrorCodeOf(call), 5013);
}

TEST(UdtEpollTest, WaitsThatCouldNeverEndAreRefused)
{
    UdtEpoll epoll;
    const std::int32_t id = epoll.Create();
    IdSet read;
    std::int32_t count = 0;
    // The count output is required even for a wait that does not block.
    EXPECT_EQ(ErrorCodeOf([&] { epoll.WaitCore(id, &read, nullptr, 0, nullptr, nullptr, nullptr); }), 5003);
    // A time-out of -1 means no limit, and with no output set there is nothing the wait could
    // report.
    EXPECT_EQ(ErrorCodeOf([&] { epoll.WaitCore(id, nullptr, nullptr, -1, nullptr, nullptr, &count); }), 5003);
    // Watching nothing at all, without a time-out.
    EXPECT_EQ(ErrorCodeOf([&] { epoll.WaitCore(id, &read, nullptr, -1, nullptr, nullptr, &count); }), 5003);
    // A negative descriptor is refused when it is added, before any wait can meet it.
    EXPECT_EQ(ErrorCodeOf([&] { epoll.AddSystemSocket(id, -1, nullptr); }), 5003);
}

TEST(UdtEpollTest, ATimeOutEndsTheWaitWithNothingReady)
{
    UdtEpoll epoll;
    const std::int32_t id = epoll.Create();
    epoll.AddUdtSocket(id, 7, nullptr);
    // The set and the count start with stale values, to show that a wait which finds nothing still
    // clears the one and overwrites the other.
    IdSet read{42};
    std::int32_t count = -5;
    EXPECT_FALSE(epoll.WaitCore(id, &read, nullptr, 0, nullptr, nullptr, &count));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(read.empty());
    // The same empty result is an exception from Wait, where WaitCore just returned false.
    EXPECT_EQ(ErrorCodeOf([&] { epoll.Wait(id, &read, nullptr, 0, nullptr, nullptr); }), 6003);

    const auto start = Clock::now();
    EXPECT_FALSE(epoll.WaitCore(id, &read, nullptr, 60, nullptr, nullptr, &count));
    const auto waited = MillisecondsSince(start);
    EXPECT_GE(waited, 60);
    EXPECT_LT(waited, 2000);
}

TEST(UdtEpollTest, ReadinessReachesOnlyTheKindsThatAreWatched)
{
    const std::int32_t read = Udt::UdtEpollRead;
    const std::int32_t write = Udt::UdtEpollWrite;
    const std::int32_t error = Udt::UdtEpollError;
    const std::int32_t readAndWrite = read | write;
    struct Case {
        const char* name;
        const std::int32_t* watched; // null: read and write
        std::int32_t reported;
        bool inRead;
        bool inWrite;
        std::int32_t count;
    };
    // In the last row only reading is watched, yet the error puts id 7 in both outputs, and one
    // entry in each makes a count of 2. In the row before it the watch mask holds just the error
    // bit, so read, write and error reported together still give 0.
    const Case cases[] = {
        {"null watches both, read reported", nullptr, read, true, false, 1},
        {"null watches both, both reported", nullptr, readAndWrite, true, true, 2},
        {"read only ignores write", &read, write, false, false, 0},
        {"write only gets write", &write, write, false, true, 1},
        {"error kind alone watches nothing", &error, readAndWrite | error, false, false, 0},
        {"an error shows in both outputs and counts twice", &read, error, true, true, 2},
    };
    for (const auto& c : cases) {
        // A new set for each row keeps readiness from one row out of the next.
        UdtEpoll epoll;
        const std::int32_t id = epoll.Create();
        FakeConnection connection{7, {id}};
        epoll.AddUdtSocket(id, connection.id, c.watched);
        connection.Report(epoll, c.reported, true);

        IdSet readOut;
        IdSet writeOut;
        std::int32_t count = 0;
        EXPECT_EQ(epoll.WaitCore(id, &readOut, &writeOut, 0, nullptr, nullptr, &count), c.count > 0) << c.name;
        EXPECT_EQ(readOut.count(7) == 1, c.inRead) << c.name;
        EXPECT_EQ(writeOut.count(7) == 1, c.inWrite) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
    }
}

TEST(UdtEpollTest, ReadinessGoesWhenDisabledOrTheSocketIsRemoved)
{
    UdtEpoll epoll;
    const std::int32_t id = epoll.Create();
    FakeConnection a{7, {id}};
    FakeConnection b{8, {id}};
    epoll.AddUdtSocket(id, a.id, nullptr);
    epoll.AddUdtSocket(id, b.id, nullptr);
    a.Report(epoll, Udt::UdtEpollRead, true);
    b.Report(epoll, Udt::UdtEpollRead | Udt::UdtEpollError, true);

    IdSet read;
    // The result is not the size of the set: 7 adds 1, and 8, reported both readable and in error,
    // adds 2, which makes 3 for two ids.
    EXPECT_EQ(epoll.Wait(id, &read, nullptr, 0, nullptr, nullptr), 3);
    EXPECT_EQ(read, (IdSet{7, 8}));

    a.Report(epoll, Udt::UdtEpollRead, false);
    // Removal drops both of b's events, the error included. Its own list still names the set, so
    // the later report does reach the set, which has to ignore it.
    epoll.RemoveUdtSocket(id, b.id);
    std::int32_t count = 0;
    EXPECT_FALSE(epoll.WaitCore(id, &read, nullptr, 0, nullptr, nullptr, &count));

    // A removed socket is no longer watched, so a later report does nothing.
    b.Report(epoll, Udt::UdtEpollRead, true);
    EXPECT_FALSE(epoll.WaitCore(id, &read, nullptr, 0, nullptr, nullptr, &count));
}

TEST(UdtEpollTest, UpdatesForgetReleasedSetsInTheCallersList)
{
    UdtEpoll epoll;
    const std::int32_t kept = epoll.Create();
    const std::int32_t released = epoll.Create();
    FakeConnection connection{7, {kept, released}};
    epoll.AddUdtSocket(kept, connection.id, nullptr);
    epoll.AddUdtSocket(released, connection.id, nullptr);
    epoll.Release(released);

    // The report meets one set that exists and one that does not. The first takes the event, and
    // the second is erased from the connection's list instead of raising 5013.
    connection.Report(epoll, Udt::UdtEpollWrite, true);
    EXPECT_EQ(connection.epollIds, IdSet{kept});
    IdSet write;
    EXPECT_EQ(epoll.Wait(kept, nullptr, &write, 0, nullptr, nullptr), 1);
    EXPECT_EQ(write, IdSet{7});
}

TEST(UdtEpollTest, AWaiterWakesAsSoonAsASocketBecomesReady)
{
    UdtEpoll epoll;
    const std::int32_t id = epoll.Create();
    FakeConnection connection{7, {id}};
    epoll.AddUdtSocket(id, connection.id, nullptr);

    for (const std::int64_t timeoutMs : {std::int64_t(-1), std::int64_t(20000)}) {
        // On the second pass the event of the first is still set, and without this reset the wait
        // would return at once.
        connection.Report(epoll, Udt::UdtEpollRead, false);
        IdSet read;
        const auto start = Clock::now();
        auto waiter = std::async(std::launch::async, [&] { return epoll.Wait(id, &read, nullptr, timeoutMs, nullptr, nullptr); });
        // The pause lets the waiter block first. If it is late, it finds the event already set and
        // the test still passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        connection.Report(epoll, Udt::UdtEpollRead, true);
        EXPECT_EQ(waiter.get(), 1);
        EXPECT_EQ(read, IdSet{7});
        // A wait that noticed the event just at its limit would need 20000 ms and so exceed this
        // bound.
        EXPECT_LT(MillisecondsSince(start), 10000) << "timeout " << timeoutMs;
    }
}

TEST(UdtEpollTest, ReleasingASetEndsItsWaiters)
{
    UdtEpoll epoll;
    const std::int32_t id = epoll.Create();
    // The set has to watch something, since an unlimited wait on an empty set is refused with 5003
    // and would not block.
    epoll.AddUdtSocket(id, 7, nullptr);
    IdSet read;
    auto waiter = std::async(std::launch::async, [&] { return ErrorCodeOf([&] { epoll.Wait(id, &read, nullptr, -1, nullptr, nullptr); }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    epoll.Release(id);
    // The number is the same if the release comes before the wait has started, so a slow thread
    // cannot fail the test.
    EXPECT_EQ(waiter.get(), 5013);
}

TEST(UdtEpollTest, SystemSocketsAreReportedWhenReadableOrWritable)
{
    UdtEpoll epoll;
    const std::int32_t id = epoll.Create();
    SocketPair pair;
    epoll.AddSystemSocket(id, pair.fd[0], nullptr);

    std::set<int> systemRead;
    std::set<int> systemWrite;
    std::int32_t count = 0;
    // A new stream socket is already writable, but no write output was passed, so that does not
    // count.
    EXPECT_FALSE(epoll.WaitCore(id, nullptr, nullptr, 0, &systemRead, nullptr, &count));

    ASSERT_EQ(::write(pair.fd[1], "x", 1), 1);
    EXPECT_TRUE(epoll.WaitCore(id, nullptr, nullptr, 0, &systemRead, &systemWrite, &count));
    EXPECT_EQ(systemRead, std::set<int>{pair.fd[0]});
    EXPECT_EQ(systemWrite, std::set<int>{pair.fd[0]});
    // The one descriptor counts once for each output it appears in.
    EXPECT_EQ(count, 2);

    // Not asked for system outputs: the descriptor is not looked at.
    EXPECT_FALSE(epoll.WaitCore(id, nullptr, nullptr, 0, nullptr, nullptr, &count));

    epoll.RemoveSystemSocket(id, pair.fd[0]);
    // The byte was not read, so the descriptor would still be reported if it were watched.
    EXPECT_FALSE(epoll.WaitCore(id, nullptr, nullptr, 0, &systemRead, &systemWrite, &count));
}

TEST(UdtEpollTest, AWaiterOnSystemSocketsWakesForEitherKindOfEvent)
{
    UdtEpoll epoll;
    const std::int32_t id = epoll.Create();
    SocketPair pair;
    FakeConnection connection{7, {id}};
    epoll.AddSystemSocket(id, pair.fd[0], nullptr);
    epoll.AddUdtSocket(id, connection.id, nullptr);

    // The UDT event has to stay last: nothing clears it after its round, so a round after it would
    // return at once.
    const std::function<void()> events[] = {
        [&] { ASSERT_EQ(::write(pair.fd[1], "x", 1), 1); },
        [&] { connection.Report(epoll, Udt::UdtEpollRead, true); },
    };
    for (const auto& event : events) {
        IdSet read;
        std::set<int> systemRead;
        const auto start = Clock::now();
        auto waiter = std::async(std::launch::async, [&] { return epoll.Wait(id, &read, nullptr, 20000, &systemRead, nullptr); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        event();
        EXPECT_EQ(waiter.get(), 1);
        // One output holds the event and the other stays empty. The descriptor is writable all
        // along, but no system write output is passed.
        EXPECT_EQ(read.size() + systemRead.size(), 1u);
        EXPECT_LT(MillisecondsSince(start), 10000);

        char byte;
        if (!systemRead.empty()) {
            // Left unread, the byte would keep the descriptor readable and end the next wait
            // before its own event.
            ASSERT_EQ(::read(pair.fd[0], &byte, 1), 1);
        }
    }
}

TEST(UdtEpollTest, SystemSocketsAboveTheOldDescriptorSetLimitWork)
{
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // On Linux an fd_set holds descriptors below 1024, so 1500 is out of reach for select.
    const int high = 1500;
    // The limit is one more than the highest descriptor allowed, so 1500 needs at least 1501. A
    // soft limit of 1024 is raised to that if the hard limit permits; otherwise the test is
    // skipped.
    if (limit.rlim_cur <= static_cast<rlim_t>(high)) {
        if (limit.rlim_max <= static_cast<rlim_t>(high))
            GTEST_SKIP() << "descriptor limit " << limit.rlim_max << " is too low";
        rlimit raised = limit;
        raised.rlim_cur = high + 1;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
    }
    SocketPair pair;
    // Descriptor 1500 becomes a second name for the first socket of the pair, so a byte written to
    // the other end makes it readable.
    ASSERT_EQ(::dup2(pair.fd[0], high), high);

    UdtEpoll epoll;
    const std::int32_t id = epoll.Create();
    epoll.AddSystemSocket(id, high, nullptr);
    ASSERT_EQ(::write(pair.fd[1], "x", 1), 1);
    std::set<int> systemRead;
    EXPECT_EQ(epoll.Wait(id, nullptr, nullptr, 0, &systemRead, nullptr), 1);
    EXPECT_EQ(systemRead, std::set<int>{high});
    ::close(high);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}
