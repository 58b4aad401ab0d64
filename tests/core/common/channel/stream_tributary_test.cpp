/*
 * Drives a tributary against a scripted byte stream in memory and checks what comes out of its
 * futures, its callbacks and the bytes moved. A test hands over a plan with Start, then a segment
 * to send or receive; the tributary calls back into the connection until the segment's bytes have
 * moved, and the future then yields the result or throws. The connection can shorten, stall or
 * fail calls, which brings out the retry, idle limit, cancel and acknowledgement paths. The tests
 * read the connection's fields without its lock, so they first wait for the future.
 */
#include "core/common/channel/stream_tributary.h"

#include "core/common/filer/work_unit_list.h"
#include "core/common/segments/segment_buffer.h"
#include "pal/network/network_error.h"
#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Veltrane::Core::Common::Channel {
namespace {

using Pal::Network::NetworkError;
using Pal::Network::NetworkErrorCode;
using Segments::SegmentBuffer;
using TestSupport::FailureOf;
using Types::Identifiers::TransferID;

// A plan of files of the given sizes, known only by name.
Filer::WorkUnitList PlanOf(const std::vector<std::int64_t>& sizes)
{
    Filer::WorkUnitList::FileList files;
    // The index goes into the path, so files of equal size still have distinct names.
    for (std::size_t i = 0; i < sizes.size(); ++i)
        files.push_back({Types::IO::AbsoluteFileInformation("/plan/file" + std::to_string(i), sizes[i], 0644,
                                                            Pal::Time::UtcDateTime(), false),
                         0});
    return Filer::WorkUnitList("plan", files);
}

// The pattern repeats every 256 bytes, because 7 is odd. A chunk of 1000 bytes written at the
// wrong place therefore shows up in a comparison, since 1000 is no multiple of 256. The sequence
// number says which segment of the plan the buffer stands for.
std::shared_ptr<SegmentBuffer> PatternSegment(std::int32_t size, std::uint32_t sequence = 0)
{
    auto segment = std::make_shared<SegmentBuffer>(size);
    auto* bytes = static_cast<unsigned char*>(segment->GetData());
    for (std::int32_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    segment->SetSequenceNumber(sequence);
    return segment;
}

// A byte stream in memory: writes go to `sent`, reads come from `toReceive`,
// at most perCall bytes per call. Scripted results come first. A stalling
// connection times out, as a socket does after a wait, that many times
// before each call that moves bytes (-1: every time).
struct Connection {
    int Write(const void* buffer, int length, NetworkError* error)
    {
        // Comes before the lock, so the sleep of a stall does not hold the mutex. A stalled call
        // is not counted in writeCalls either.
        if (Stalls(error))
            return -1;
        std::lock_guard<std::mutex> lock(mutex);
        ++writeCalls;
        // Runs with the mutex held, after the call is counted and before any byte moves. A
        // callback thus sees the number of the current call, and must not call Write or Read
        // itself, as the mutex is not recursive.
        if (onWrite)
            onWrite();
        // A scripted result uses up one call and leaves `sent` alone, so a script should hold
        // errors and zeros; a positive entry would report bytes that were not recorded.
        if (!writeResults.empty()) {
            const int result = writeResults.front();
            writeResults.erase(writeResults.begin());
            if (result < 0)
                error->Set(scriptedCode);
            return result;
        }
        const int count = std::min(length, perCall);
        sent.append(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
        return count;
    }

    int Read(void* buffer, int length, NetworkError* error)
    {
        if (Stalls(error))
            return -1;
        std::lock_guard<std::mutex> lock(mutex);
        ++readCalls;
        if (!readResults.empty()) {
            const int result = readResults.front();
            readResults.erase(readResults.begin());
            if (result < 0)
                error->Set(scriptedCode);
            return result;
        }
        // Once everything has been handed out the count is 0, which is how a socket reports the
        // end of the stream. A test that sets too little in toReceive gets that instead of a wait.
        const int count = std::min({length, perCall, static_cast<int>(toReceive.size() - received)});
        std::memcpy(buffer, toReceive.data() + received, static_cast<std::size_t>(count));
        received += static_cast<std::size_t>(count);
        return count;
    }

    // Tells whether this call times out. With a setting of 5, five calls time out, the sixth
    // resets the count and goes through, and the next five time out again. With -1 the reset is
    // not reached, so no call goes through.
    bool Stalls(NetworkError* error)
    {
        if (stallsBeforeEachMove == 0)
            return false;
        if (stallsBeforeEachMove > 0 && stalled == stallsBeforeEachMove) {
            stalled = 0;
            return false;
        }
        ++stalled;
        // A timeout costs real time, because the idle limit is measured against the clock. Five
        // stalls make a gap of about 100 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        error->Set(NetworkErrorCode::Timeout);
        return true;
    }

    std::mutex mutex;
    // The tributary's worker alone calls these two.
    int stallsBeforeEachMove = 0;
    int stalled = 0;
    // Large enough to leave the calls in these tests whole unless a test lowers it.
    int perCall = 1 << 30;
    std::string sent;
    std::string toReceive;
    std::size_t received = 0;
    std::vector<int> writeResults;
    std::vector<int> readResults;
    // One code for both scripts: negative entries in writeResults and readResults report the same
    // error.
    int scriptedCode = NetworkErrorCode::Error;
    std::function<void()> onWrite;
    int writeCalls = 0;
    int readCalls = 0;
};

// Joins a tributary to its connection. The callbacks hold `this`, so the tributary is declared
// last: it is built after the members they use and destroyed before them. A new member that a
// callback uses belongs above it.
struct Tributary {
    // acknowledging: the connection tells what the peer has not
    // acknowledged yet, through `unacknowledged` (0 when empty).
    explicit Tributary(bool acknowledging = false)
        : tributary([this] { ++firstData; },
                    [this](const void* b, int n, NetworkError* e) { return connection.Write(b, n, e); },
                    [this](void* b, int n, NetworkError* e) { return connection.Read(b, n, e); }, boost::none,
                    acknowledging ? StreamTributary::UnacknowledgedFunction([this](NetworkError*) {
                        // Counted before the question is asked, so an `unacknowledged` function
                        // that looks at the counter sees its own call included.
                        ++acknowledgementChecks;
                        return unacknowledged ? unacknowledged() : 0;
                    })
                                  : StreamTributary::UnacknowledgedFunction())
    {
    }

    Connection connection;
    std::function<int()> unacknowledged;
    std::atomic<int> acknowledgementChecks{0};
    std::atomic<int> firstData{0};
    TransferID transferID = TransferID::NewID();
    StreamTributary tributary;
};

// Copies the first `count` bytes, which must not exceed the segment's capacity.
std::string Bytes(const SegmentBuffer& segment, std::size_t count)
{
    return std::string(static_cast<const char*>(segment.GetData()), count);
}

TEST(StreamTributary, SendsTheSegmentsPlannedBytes)
{
    Tributary t;
    // Segments carry whole blocks of 4096 bytes: 10,000 planned bytes take three of them, so 12288
    // are sent and the last 4096 of the 16384 in the buffer stay out.
    const auto plan = PlanOf({10000});
    t.tributary.Start(t.transferID, boost::none, plan);
    auto segment = PatternSegment(16384);
    const TributaryResult result = t.tributary.SendSegmentAsync(segment).get();
    EXPECT_EQ(result.failed, 0);
    EXPECT_EQ(result.offset, 0);
    EXPECT_EQ(result.length, 12288);
    EXPECT_EQ(t.connection.writeCalls, 1);
    EXPECT_EQ(t.connection.sent, Bytes(*segment, 12288));
    EXPECT_EQ(t.tributary.GetCurrentSegmentBytes(), 12288u);
    EXPECT_EQ(t.tributary.GetThroughput(), 0.0);
}

TEST(StreamTributary, SegmentWithoutBytesCompletesAtOnce)
{
    Tributary t;
    // One empty file gives a segment of no bytes. Both futures must still complete, and without a
    // call to the connection, for which a read of 0 bytes would look like the end of the stream.
    const auto plan = PlanOf({0});
    t.tributary.Start(t.transferID, boost::none, plan);
    EXPECT_EQ(t.tributary.SendSegmentAsync(PatternSegment(4096)).get().GetEnd(), 0);
    EXPECT_EQ(t.tributary.ReceiveSegmentAsync(PatternSegment(4096)).get().GetEnd(), 0);
    EXPECT_EQ(t.connection.writeCalls + t.connection.readCalls, 0);
    EXPECT_EQ(t.tributary.GetCurrentSegmentBytes(), 0u);
}

TEST(StreamTributary, WritesContinueWhereThePreviousOneEnded)
{
    Tributary t;
    t.connection.perCall = 1000;
    std::vector<std::uint32_t> counts;
    // Samples the progress from inside a write, before that write's bytes count. So the values are
    // 0, 1000 and on to 12000: twelve writes of 1000 and a thirteenth of the remaining 288.
    t.connection.onWrite = [&] { counts.push_back(t.tributary.GetCurrentSegmentBytes()); };
    const auto plan = PlanOf({10000});
    t.tributary.Start(t.transferID, boost::none, plan);
    auto segment = PatternSegment(16384);
    EXPECT_EQ(t.tributary.SendSegmentAsync(segment).get().GetEnd(), 12288);
    EXPECT_EQ(t.connection.sent, Bytes(*segment, 12288));
    ASSERT_EQ(counts.size(), 13u);
    for (std::size_t i = 0; i < counts.size(); ++i)
        EXPECT_EQ(counts[i], 1000u * i);
}

TEST(StreamTributary, RetriesWhatTheConnectionMayStillTake)
{
    Tributary t;
    // Two refusals and a write that takes nothing, then the fourth call takes all 8192 bytes. A
    // write of 0 bytes is retried, unlike a read of 0 bytes, which ends the stream.
    t.connection.writeResults = {-1, 0, -1};
    t.connection.scriptedCode = NetworkErrorCode::WouldBlock;
    const auto plan = PlanOf({5000});
    t.tributary.Start(t.transferID, boost::none, plan);
    auto segment = PatternSegment(8192);
    EXPECT_EQ(t.tributary.SendSegmentAsync(segment).get().GetEnd(), 8192);
    EXPECT_EQ(t.connection.sent, Bytes(*segment, 8192));
}

// A connection that moves no byte for the idle limit fails the operation
// instead of being retried for ever; one that times out now and then but
// keeps moving bytes goes on, however long the whole segment takes. The
// same holds for the wait for the last acknowledgements: a peer that keeps
// the connection up but acknowledges nothing more cannot hold the sender.
TEST(StreamTributary, AConnectionThatMovesNoByteForTheIdleLimitFailsTheOperation)
{
    // The limit is set for the whole process, so the destructor withdraws it even when an ASSERT
    // leaves the test early. Otherwise later tests would run with half a second.
    struct IdleLimit {
        IdleLimit() { SetDataConnectionIdleLimitForTests(std::chrono::milliseconds(500)); }
        ~IdleLimit() { SetDataConnectionIdleLimitForTests(boost::none); }
    } limit;
    constexpr int NoWait = 0;     // the connection has no acknowledgements to wait for
    constexpr int NeverAcked = -1; // four packets stay unacknowledged
    struct Case {
        const char* name;
        bool sending;
        int stalls;
        int ackedEveryMs; // or one of the two above
        const char* failure; // after the transfer ID; empty: completes
    };
    // The slow cases last longer than the limit in total, while no single gap does. Moving 8192
    // bytes by 1000 takes nine calls, each after about 100 ms of stalls, so some 900 ms. The slow
    // acknowledgements need 800 ms, with one packet less every 200 ms.
    const Case cases[] = {
        {"silent peer", false, -1, NoWait, " moved no data for 0.5 seconds."},
        {"peer that reads nothing", true, -1, NoWait, " moved no data for 0.5 seconds."},
        {"peer that acknowledges nothing", true, 0, NeverAcked, " moved no data for 0.5 seconds."},
        {"slow sender", false, 5, NoWait, ""},
        {"slow reader", true, 5, NoWait, ""},
        {"peer that acknowledges slowly", true, 0, 200, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Tributary t(test.ackedEveryMs != NoWait);
        const auto start = std::chrono::steady_clock::now();
        // Installed for every case, but asked only if the tributary was built as acknowledging.
        // That matters for NoWait, whose 0 would otherwise be a divisor below.
        t.unacknowledged = [&test, start] {
            if (test.ackedEveryMs == NeverAcked)
                return 4;
            const auto elapsed = std::chrono::steady_clock::now() - start;
            // Whole periods that have passed are taken off the four packets: after 450 ms at 200
            // ms each, two are left. The lower bound of 0 keeps a late check from looking like an
            // error, which is a negative number.
            return std::max(0, 4 - static_cast<int>(elapsed / std::chrono::milliseconds(test.ackedEveryMs)));
        };
        t.connection.stallsBeforeEachMove = test.stalls;
        t.connection.perCall = 1000;
        t.connection.toReceive = std::string(8192, 'r');
        const auto plan = PlanOf({5000});
        t.tributary.Start(t.transferID, boost::none, plan);
        auto segment = PatternSegment(8192);
        auto done = test.sending ? t.tributary.SendSegmentAsync(segment) : t.tributary.ReceiveSegmentAsync(segment);
        // A tributary that retries for ever is reported here, where a plain get() would block
        // without end.
        ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        if (*test.failure == '\0') {
            EXPECT_EQ(done.get().GetEnd(), 8192);
        } else {
            EXPECT_EQ(FailureOf([&] { done.get(); }), "Tributary: " + t.transferID.ToString() + test.failure);
        }
    }
}

TEST(StreamTributary, ReceivesIntoTheSegmentAndTellsOfTheFirstDataOnce)
{
    Tributary t;
    // Four reads of 3000 and one of 288 fill the segment. The fifth must ask for no more than 288,
    // or it would swallow the start of the next segment's data.
    t.connection.perCall = 3000;
    const auto plan = PlanOf({10000});
    auto source = PatternSegment(24576);
    t.connection.toReceive = Bytes(*source, 24576);
    t.tributary.Start(t.transferID, boost::none, plan);

    auto first = std::make_shared<SegmentBuffer>(16384);
    EXPECT_EQ(t.tributary.ReceiveSegmentAsync(first).get().GetEnd(), 12288);
    EXPECT_EQ(Bytes(*first, 12288), Bytes(*source, 12288));
    EXPECT_EQ(t.tributary.GetCurrentSegmentBytes(), 12288u);
    t.tributary.Stop();
    // Starting again for the same transfer goes on in the same stream: the connection stands at
    // byte 12288, and the callback for the first data does not fire a second time.
    t.tributary.Start(t.transferID, boost::none, plan);
    auto second = std::make_shared<SegmentBuffer>(16384);
    EXPECT_EQ(t.tributary.ReceiveSegmentAsync(second).get().GetEnd(), 12288);
    EXPECT_EQ(Bytes(*second, 12288), Bytes(*source, 24576).substr(12288));
    EXPECT_EQ(t.firstData.load(), 1);
}

TEST(StreamTributary, ALimitPacesWhatIsReceivedAsWellAsWhatIsSent)
{
    // 1 MiB at 8 Mbit/s takes a second, even from a connection that has all
    // of it at once: a lower bound that shows the pacing, not a speed.
    constexpr std::int32_t Size = 1 << 20;
    for (const bool sending : {true, false}) {
        Tributary t;
        const auto plan = PlanOf({Size});
        auto source = PatternSegment(Size);
        t.connection.toReceive = Bytes(*source, Size);
        t.tributary.Start(t.transferID, Types::Network::BandwidthBitsPerSecond(8000000), plan);
        const auto start = std::chrono::steady_clock::now();
        auto received = std::make_shared<SegmentBuffer>(Size);
        const TributaryResult result = sending ? t.tributary.SendSegmentAsync(source).get()
                                               : t.tributary.ReceiveSegmentAsync(received).get();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(result.GetEnd(), Size) << sending;
        // The exact time is 8,388,608 bits at 8,000,000 a second, about 1.05 s. The lower figure
        // leaves room for a burst and for coarse clocks.
        EXPECT_GE(seconds, 0.8) << sending;
        // At 19 calls the average is about 55,000 bytes each. A tributary that waited a second and
        // then moved everything in one call would pass the time check but not this one.
        EXPECT_GE(sending ? t.connection.writeCalls : t.connection.readCalls, 19) << sending;
        if (!sending) {
            EXPECT_EQ(Bytes(*received, Size), t.connection.toReceive);
        }
    }
}

TEST(StreamTributary, EndOfStreamMidSegmentIsAFailure)
{
    Tributary t;
    // The first read brings 5000 bytes and the next one 0, so 12288 - 5000 = 7288 are missing.
    t.connection.toReceive = std::string(5000, 'x');
    const auto plan = PlanOf({10000});
    t.tributary.Start(t.transferID, boost::none, plan);
    EXPECT_EQ(FailureOf([&] { t.tributary.ReceiveSegmentAsync(PatternSegment(16384)).get(); }),
              "Tributary: " + t.transferID.ToString() + " did not receive all data, remaining bytes: 7288");
}

TEST(StreamTributary, ConnectionErrorsFailTheOperation)
{
    Tributary t;
    // One failure for each direction, with the default code. Unlike WouldBlock or Timeout it is
    // not retried. The scripts are empty afterwards, so the last send gets a working connection.
    t.connection.writeResults = {-1};
    t.connection.readResults = {-1};
    const auto plan = PlanOf({10});
    t.tributary.Start(t.transferID, boost::none, plan);
    const std::string prefix = "Tributary: " + t.transferID.ToString();
    EXPECT_EQ(FailureOf([&] { t.tributary.SendSegmentAsync(PatternSegment(4096)).get(); }), prefix + ", write failure.");
    EXPECT_EQ(FailureOf([&] { t.tributary.ReceiveSegmentAsync(PatternSegment(4096)).get(); }),
              prefix + ", read failure.");
    // The tributary stays usable.
    EXPECT_EQ(t.tributary.SendSegmentAsync(PatternSegment(4096)).get().GetEnd(), 4096);
}

TEST(StreamTributary, RefusesMoreBytesThanTheSegmentHolds)
{
    Tributary t;
    const auto plan = PlanOf({10000});
    t.tributary.Start(t.transferID, boost::none, plan);
    // The call and the get() both run inside the lambda, so the check holds whether the refusal is
    // thrown at once or through the future.
    EXPECT_EQ(FailureOf([&] { t.tributary.SendSegmentAsync(PatternSegment(4096)).get(); }),
              "Tributary: " + t.transferID.ToString() + ", Segment 0 carries 12288 bytes, more than its capacity 4096");
    EXPECT_EQ(t.connection.writeCalls, 0);
}

TEST(StreamTributary, CancelEndsTheSegmentUnsent)
{
    Tributary t;
    t.connection.perCall = 1000;
    // Cancel is called on the tributary's own worker, in the middle of a write, so it must not
    // wait for that write to finish.
    t.connection.onWrite = [&] {
        if (t.connection.writeCalls == 2)
            t.tributary.Cancel();
    };
    const auto plan = PlanOf({10000});
    t.tributary.Start(t.transferID, boost::none, plan);
    // The second write still returns 1000 bytes, but the cancel came during it and they are not
    // counted: 12288 - 1000 = 11288.
    EXPECT_EQ(FailureOf([&] { t.tributary.SendSegmentAsync(PatternSegment(16384)).get(); }),
              "Tributary: " + t.transferID.ToString() + " did not send all data, remaining bytes: 11288");
    EXPECT_EQ(t.connection.writeCalls, 2);
}

TEST(StreamTributary, LastSegmentEndsOnlyOnceThePeerAcknowledgedEverything)
{
    Tributary t(true);
    // What the peer still owes at each check. The list must end in 0, which stops the wait at the
    // fourth check; one more would find it empty.
    std::vector<int> pending = {3, 2, 1, 0};
    t.unacknowledged = [&] {
        const int front = pending.front();
        pending.erase(pending.begin());
        return front;
    };
    const auto plan = PlanOf({32 * 1024 * 1024 + 10}); // two segments
    t.tributary.Start(t.transferID, boost::none, plan);
    auto first = std::make_shared<SegmentBuffer>(32 * 1024 * 1024);
    EXPECT_EQ(t.tributary.SendSegmentAsync(first).get().GetEnd(), 32 * 1024 * 1024);
    EXPECT_EQ(t.acknowledgementChecks.load(), 0) << "only the last segment waits";
    // Sequence number 1 makes this the last segment of the plan. It holds the 10 bytes past 32
    // MiB, rounded up to one block.
    EXPECT_EQ(t.tributary.SendSegmentAsync(PatternSegment(4096, 1)).get().GetEnd(), 4096);
    EXPECT_EQ(t.acknowledgementChecks.load(), 4);
    // Receiving waits for nothing.
    t.connection.toReceive = std::string(4096, 'x');
    EXPECT_EQ(t.tributary.ReceiveSegmentAsync(PatternSegment(4096, 1)).get().GetEnd(), 4096);
    EXPECT_EQ(t.acknowledgementChecks.load(), 4);
}

TEST(StreamTributary, LastSegmentFailsWhenThePeerCannotAcknowledgeIt)
{
    const auto plan = PlanOf({10});
    {
        Tributary t(true);
        // A negative count means that the connection failed, and it is reported like a failed
        // write although the bytes themselves had gone out.
        t.unacknowledged = [] { return -1; };
        t.tributary.Start(t.transferID, boost::none, plan);
        EXPECT_EQ(FailureOf([&] { t.tributary.SendSegmentAsync(PatternSegment(4096)).get(); }),
                  "Tributary: " + t.transferID.ToString() + ", write failure.");
    }
    {
        Tributary t(true);
        t.unacknowledged = [&t] {
            // The count never falls, so only the cancel can end this wait before the idle limit.
            // It comes during the third check, and no fourth may follow.
            if (t.acknowledgementChecks.load() == 3)
                t.tributary.Cancel();
            return 7;
        };
        t.tributary.Start(t.transferID, boost::none, plan);
        EXPECT_EQ(FailureOf([&] { t.tributary.SendSegmentAsync(PatternSegment(4096)).get(); }),
                  "Tributary: " + t.transferID.ToString() + " was stopped before the peer acknowledged all data.");
        EXPECT_EQ(t.acknowledgementChecks.load(), 3);
    }
}

// A connection that lends keeps pointing into the segment, which its owner
// fills again once the operation has ended: the tributary takes the bytes
// back before that, after a failure as well.
TEST(StreamTributary, ALendingConnectionIsGivenTheSegmentBackBeforeTheOperationEnds)
{
    // Keeps a pointer into the segment and no copy, as a lending connection would. The bytes are
    // read only when they are taken back.
    struct Lent {
        const char* data;
        int length;
    };
    std::vector<Lent> held;
    std::string takenBack;
    int takeBacks = 0;
    // Compared with the index of a write counted from 0, so -1 lets every write through.
    int failAtWrite = -1;
    int writes = 0;
    StreamTributary tributary(
        [] {},
        [&](const void* b, int n, NetworkError* e) {
            if (writes++ == failAtWrite) {
                e->Set(NetworkErrorCode::Error);
                return -1;
            }
            const int count = std::min(n, 1000);
            held.push_back({static_cast<const char*>(b), count});
            return count;
        },
        [](void*, int, NetworkError* e) {
            e->Set(NetworkErrorCode::Error);
            return -1;
        },
        boost::none, {}, {},
        [&] {
            // Stands for the connection letting go: it reads the lent memory one last time and
            // forgets it. What it collects shows that the segment was still intact at that moment.
            ++takeBacks;
            for (const Lent& lent : held)
                takenBack.append(lent.data, static_cast<std::size_t>(lent.length));
            held.clear();
        });
    const TransferID transferID = TransferID::NewID();
    const auto plan = PlanOf({10000});
    tributary.Start(transferID, boost::none, plan);
    const auto segment = PatternSegment(16384);
    EXPECT_EQ(tributary.SendSegmentAsync(segment).get().GetEnd(), 12288);
    // Once for the operation, not once for each of its 13 writes.
    EXPECT_EQ(takeBacks, 1);
    EXPECT_TRUE(takenBack == Bytes(*segment, 12288));

    takenBack.clear();
    writes = 0;
    // The third write fails after two of 1000 bytes, so 2000 bytes are on loan when the operation
    // ends with an error.
    failAtWrite = 2;
    EXPECT_EQ(FailureOf([&] { tributary.SendSegmentAsync(segment).get(); }),
              "Tributary: " + transferID.ToString() + ", write failure.");
    EXPECT_EQ(takeBacks, 2);
    EXPECT_TRUE(takenBack == Bytes(*segment, 2000));
}

TEST(StreamTributary, ANewOperationReplacesOneStillPending)
{
    Tributary t;
    const auto plan = PlanOf({10});
    // Nothing has been started yet, so this operation stays pending until the next one takes its
    // place. Its promise is dropped unfulfilled, and the waiting future gets broken_promise
    // instead of hanging.
    auto replaced = t.tributary.SendSegmentAsync(PatternSegment(4096));
    auto kept = t.tributary.SendSegmentAsync(PatternSegment(4096));
    try {
        replaced.get();
        ADD_FAILURE() << "no broken promise";
    } catch (const std::future_error& e) {
        EXPECT_EQ(e.code(), std::future_errc::broken_promise);
    }
    // Start sets off the operation that was kept. The single write shows that the replaced segment
    // was not sent as well.
    t.tributary.Start(t.transferID, boost::none, plan);
    EXPECT_EQ(kept.get().GetEnd(), 4096);
    EXPECT_EQ(t.connection.writeCalls, 1);
}

} // namespace
} // namespace Veltrane::Core::Common::Channel
