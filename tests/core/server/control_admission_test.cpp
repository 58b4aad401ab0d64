// Control connections that have not finished their opening: past the places
// of their address they wait for one, within the opening's deadline, in
// order of arrival; a refusal is traced at the normal level once a minute
// per address. A burst of honest logins from one address all get in.

#include "core/server/pending_connection_limits.h"
#include "core/server/refusal_reports.h"
#include "live_server.h"
#include "raw_connection.h"
#include "pal/network/socket.h"
#include "support/trace_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ServerTest;
using Veltrane::Core::Server::PendingConnectionLimits;
using Veltrane::Core::Server::RefusalReports;
using Admission = PendingConnectionLimits::Admission;
using Clock = std::chrono::steady_clock;

// Connections offered to the limits by name ("a1" from address "a"); the
// tickets they got, and the order in which they got them.
class Offered {
public:
    explicit Offered(std::shared_ptr<PendingConnectionLimits> limits) : limits_(std::move(limits)) {}
    // No waiting connection takes a place while the tickets go.
    ~Offered() { limits_->DropAllWaiting(); }
    Offered(const Offered&) = delete;
    Offered& operator=(const Offered&) = delete;

    Admission Offer(const std::string& name, Clock::time_point deadline = Clock::now() + std::chrono::hours(1))
    {
        // Stands for the connection: it is closed when the function goes.
        auto connection = std::make_shared<std::string>(name);
        connections_[name] = connection;
        return limits_->Admit(name.substr(0, 1), deadline, [this, connection](PendingConnectionLimits::Ticket&& t) {
            EXPECT_TRUE(t) << *connection;
            admitted_.push_back(*connection);
            held_[*connection] = std::move(t);
        });
    }
    // The ticket goes after it left the table: its place may go to a
    // waiting connection, which enters the table.
    void Release(const std::string& name) { const auto ticket = held_.extract(name); }
    bool IsOpen(const std::string& name) const { return !connections_.at(name).expired(); }
    const std::vector<std::string>& Admitted() const { return admitted_; }

private:
    std::shared_ptr<PendingConnectionLimits> limits_;
    std::map<std::string, std::weak_ptr<std::string>> connections_;
    std::vector<std::string> admitted_;
    std::map<std::string, PendingConnectionLimits::Ticket> held_;
};

TEST(PendingConnectionLimits, AConnectionPastItsAddressLimitWaitsForAPlaceInOrderOfArrival)
{
    // Two places an address, four waiting an address, six waiting in all.
    Offered offered(PendingConnectionLimits::Create(2, 64, 4, 6));
    struct Step {
        const char* offer;   // a connection offered, or nullptr
        const char* release; // a connection whose opening ended, or nullptr
        Admission admission;
        std::vector<std::string> admitted;
    };
    const Step steps[] = {
        {"a1", nullptr, Admission::Admitted, {"a1"}},
        {"a2", nullptr, Admission::Admitted, {"a1", "a2"}},
        {"a3", nullptr, Admission::Waiting, {"a1", "a2"}},
        {"a4", nullptr, Admission::Waiting, {"a1", "a2"}},
        // Another address does not wait behind a.
        {"b1", nullptr, Admission::Admitted, {"a1", "a2", "b1"}},
        {nullptr, "a1", Admission::Admitted, {"a1", "a2", "b1", "a3"}},
        {nullptr, "b1", Admission::Admitted, {"a1", "a2", "b1", "a3"}},
        {nullptr, "a3", Admission::Admitted, {"a1", "a2", "b1", "a3", "a4"}},
        {"a5", nullptr, Admission::Waiting, {"a1", "a2", "b1", "a3", "a4"}},
        {"a6", nullptr, Admission::Waiting, {"a1", "a2", "b1", "a3", "a4"}},
        {"a7", nullptr, Admission::Waiting, {"a1", "a2", "b1", "a3", "a4"}},
        {"a8", nullptr, Admission::Waiting, {"a1", "a2", "b1", "a3", "a4"}},
        // a's queue is full; the connection is closed at once.
        {"a9", nullptr, Admission::Refused, {"a1", "a2", "b1", "a3", "a4"}},
    };
    for (const Step& step : steps) {
        const std::string name = step.offer != nullptr ? step.offer : std::string("release ") + step.release;
        if (step.offer != nullptr)
            EXPECT_EQ(offered.Offer(step.offer), step.admission) << name;
        else
            offered.Release(step.release);
        EXPECT_EQ(offered.Admitted(), step.admitted) << name;
    }
    EXPECT_FALSE(offered.IsOpen("a9"));
    EXPECT_TRUE(offered.IsOpen("a8"));
}

TEST(PendingConnectionLimits, TheQueueOfEveryoneHasALimitToo)
{
    Offered offered(PendingConnectionLimits::Create(1, 64, 4, 2));
    EXPECT_EQ(offered.Offer("a1"), Admission::Admitted);
    EXPECT_EQ(offered.Offer("a2"), Admission::Waiting);
    EXPECT_EQ(offered.Offer("b1"), Admission::Admitted);
    EXPECT_EQ(offered.Offer("b2"), Admission::Waiting);
    EXPECT_EQ(offered.Offer("c1"), Admission::Admitted);
    EXPECT_EQ(offered.Offer("c2"), Admission::Refused);
    // Without a queue, a connection past the limit is refused at once.
    Offered unqueued(PendingConnectionLimits::Create(1, 64));
    EXPECT_EQ(unqueued.Offer("a1"), Admission::Admitted);
    EXPECT_EQ(unqueued.Offer("a2"), Admission::Refused);
}

TEST(PendingConnectionLimits, AWaitEndsAtItsDeadlineAndWhenTheServerStops)
{
    const auto limits = PendingConnectionLimits::Create(1, 64, 8, 8);
    Offered offered(limits);
    const Clock::time_point now = Clock::now();
    EXPECT_EQ(offered.Offer("a1"), Admission::Admitted);
    EXPECT_EQ(offered.Offer("a2", now + std::chrono::seconds(1)), Admission::Waiting);
    EXPECT_EQ(offered.Offer("b1"), Admission::Admitted);
    EXPECT_EQ(offered.Offer("b2", now + std::chrono::seconds(2)), Admission::Waiting);
    EXPECT_EQ(offered.Offer("a3", now + std::chrono::hours(1)), Admission::Waiting);
    // One whose deadline has passed takes no place; it waits to be dropped.
    EXPECT_EQ(offered.Offer("b3", now - std::chrono::seconds(1)), Admission::Waiting);

    EXPECT_EQ(limits->DropExpiredWaiting(now + std::chrono::seconds(3)), (std::vector<std::string>{"a", "b", "b"}));
    EXPECT_FALSE(offered.IsOpen("a2"));
    EXPECT_FALSE(offered.IsOpen("b2"));
    EXPECT_FALSE(offered.IsOpen("b3"));
    EXPECT_EQ(limits->GetWaitingCount(), 1u);
    offered.Release("a1");
    EXPECT_EQ(offered.Admitted(), (std::vector<std::string>{"a1", "b1", "a3"}));

    EXPECT_EQ(offered.Offer("a4"), Admission::Waiting);
    EXPECT_EQ(offered.Offer("a5"), Admission::Waiting);
    limits->DropAllWaiting();
    EXPECT_EQ(limits->GetWaitingCount(), 0u);
    EXPECT_FALSE(offered.IsOpen("a4"));
    EXPECT_FALSE(offered.IsOpen("a5"));
    EXPECT_EQ(limits->GetPendingCount(), 2u);
}

TEST(RefusalReports, TheFirstRefusalOfAnAddressAndThenOneAnIntervalAreReported)
{
    RefusalReports reports(std::chrono::minutes(1));
    const Clock::time_point start = Clock::now();
    struct Case {
        const char* address;
        int second;
        bool report;
        std::size_t unreported;
    };
    const Case cases[] = {
        {"10.0.0.1", 0, true, 0},   {"10.0.0.1", 1, false, 0},  {"10.0.0.1", 59, false, 0},
        {"10.0.0.2", 30, true, 0},  {"10.0.0.1", 60, true, 2},  {"10.0.0.2", 61, false, 0},
        {"10.0.0.1", 61, false, 0}, {"10.0.0.1", 200, true, 1}, {"10.0.0.2", 200, true, 1},
    };
    for (const Case& test : cases) {
        const RefusalReports::Verdict verdict = reports.Note(test.address, start + std::chrono::seconds(test.second));
        EXPECT_EQ(verdict.report, test.report) << test.address << " at " << test.second;
        EXPECT_EQ(verdict.unreported, test.unreported) << test.address << " at " << test.second;
    }
}

class ControlAdmission : public LiveServerTest {};

// Sixty-four clients of one address, started together: each connects, and
// all begin their handshakes only once every one is connected, so that far
// more than the address's places wait for their opening at once.
TEST_F(ControlAdmission, SixtyFourClientsOfOneAddressStartedTogetherAllLogIn)
{
    TestSupport::TraceCapture trace(Pal::Diagnostics::TraceLevel::Info);
    // The office has logged in before: its clients know the server's pin.
    {
        ControlConnection first;
        ASSERT_FALSE(Login(first, TestSupport::Alice)->sessionID.IsEmpty());
    }
    constexpr int Clients = 64;
    std::mutex mutex;
    std::condition_variable changed;
    int connected = 0;
    bool go = false;   // the handshakes begin
    bool over = false; // the sessions may go
    int loggedIn = 0;
    std::vector<std::string> failures(Clients);
    const auto ended = [&] {
        int count = loggedIn;
        for (const std::string& failure : failures)
            count += failure.empty() ? 0 : 1;
        return count;
    };
    std::vector<std::thread> clients;
    for (int i = 0; i < Clients; ++i) {
        clients.emplace_back([&, i] {
            try {
                // Longer than any wait for a place the server may impose.
                Pal::Network::Socket socket = NetworkTest::ConnectedClientSocket(ControlPort, "127.0.0.1", 30000);
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    ++connected;
                    changed.notify_all();
                    changed.wait(lock, [&] { return go || over; });
                }
                ControlConnection connection(Pal::Network::SslStream::ConnectClient(std::move(socket), "", ""));
                const bool in = !Login(connection, TestSupport::Alice)->sessionID.IsEmpty();
                // Every session is held until all have ended their login.
                std::unique_lock<std::mutex> lock(mutex);
                if (in)
                    ++loggedIn;
                else
                    failures[i] = "no session";
                changed.notify_all();
                changed.wait(lock, [&] { return over; });
            } catch (const std::exception& e) {
                std::lock_guard<std::mutex> lock(mutex);
                failures[i] = e.what();
                changed.notify_all();
            }
        });
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return connected == Clients; });
    }
    // The server has taken every connection in before any handshake.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = Clock::now();
    std::unique_lock<std::mutex> lock(mutex);
    go = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return ended() == Clients; });
    const auto took = Clock::now() - start;
    over = true;
    changed.notify_all();
    lock.unlock();
    for (std::thread& client : clients)
        client.join();

    EXPECT_EQ(loggedIn, Clients);
    for (int i = 0; i < Clients; ++i)
        EXPECT_EQ(failures[i], "") << "client " << i;
    EXPECT_LT(took, std::chrono::seconds(10));
    for (const auto& line : trace.Lines())
        EXPECT_EQ(line.second.find("Refused control connection"), std::string::npos) << line.second;
}

TEST_F(ControlAdmission, RefusalsOfAnAddressAreTracedAtTheNormalLevelOnceAMinute)
{
    // The honest client has logged in before: its timed login below waits
    // for the server's admission, not for its own trust store.
    {
        ControlConnection first;
        ASSERT_FALSE(Login(first, TestSupport::Alice)->sessionID.IsEmpty());
    }
    TestSupport::TraceCapture trace(Pal::Diagnostics::TraceLevel::Info);
    // Sixteen places and sixty-four waiting for one, then four refused.
    std::vector<std::unique_ptr<RawConnection>> silent;
    for (int i = 0; i < 16 + 64 + 4; ++i)
        silent.push_back(std::make_unique<RawConnection>("127.0.0.2", ControlPort));
    const std::string refused = "Refused control connection from 127.0.0.2: too many connections that have not "
                                "yet identified themselves";
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    std::size_t lines = 0;
    while (lines == 0 && Clock::now() < deadline) {
        for (const auto& line : trace.Lines())
            lines += line.second == refused ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The other three refusals of the minute go unreported at this level.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    lines = 0;
    for (const auto& line : trace.Lines())
        lines += line.second.rfind("Refused control connection", 0) == 0 ? 1 : 0;
    EXPECT_EQ(lines, 1u);

    // Another address still logs in at once.
    const auto start = Clock::now();
    ControlConnection honest;
    EXPECT_FALSE(Login(honest, TestSupport::Alice)->sessionID.IsEmpty());
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

} // namespace
