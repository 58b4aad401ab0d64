// Control connections that have not finished their opening: past the places
// of their address they wait for one, within the opening's deadline, in
// order of arrival; a refusal is traced at the normal level once a minute
// per address.

#include "core/server/pending_connection_limits.h"
#include "core/server/refusal_reports.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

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

} // namespace
