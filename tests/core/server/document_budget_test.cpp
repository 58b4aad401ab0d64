// The budget of the request documents that all sessions hold: it counts
// what their buffers hold, as the reader tells it, not the bytes received;
// one user's documents hold at most half of it, and a small document is
// never refused.

#include "core/common/rpc/message_reader.h"
#include "core/server/document_budget.h"
#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

namespace {

namespace Rpc = Veltrane::Core::Common::Rpc;
using Veltrane::Core::Server::Session::DocumentBudget;
using TestSupport::FailureOf;

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

std::string OverallRefusal(std::size_t budget)
{
    return "Documents being read would pass the server's budget of " + std::to_string(budget) +
           " bytes; the connection ends.";
}

std::string UserRefusal(const std::string& user, std::size_t budget)
{
    return "The documents of user " + user + " being read would pass half the server's budget of " +
           std::to_string(budget) + " bytes; the connection ends.";
}

TEST(DocumentBudget, ChargesWhatEachDocumentHoldsUntilItGoes)
{
    DocumentBudget budget(8 * MiB);
    {
        DocumentBudget::Charge first(budget, "alice");
        first.Hold(3 * MiB);
        first.Hold(2 * MiB);
        EXPECT_EQ(budget.GetInUse(), 3 * MiB);
        DocumentBudget::Charge second(budget, "bob");
        second.Hold(4 * MiB);
        EXPECT_EQ(budget.GetInUse(), 7 * MiB);
        EXPECT_EQ(budget.GetInUse("alice"), 3 * MiB);
        DocumentBudget::Charge third(budget, "carol");
        EXPECT_EQ(FailureOf([&] { third.Hold(2 * MiB); }), OverallRefusal(8 * MiB));
        EXPECT_EQ(budget.GetInUse(), 7 * MiB);
        EXPECT_EQ(budget.GetInUse("carol"), 0u);
    }
    EXPECT_EQ(budget.GetInUse(), 0u);
    EXPECT_EQ(budget.GetInUse("alice"), 0u);
}

// However many sessions she reads them on.
TEST(DocumentBudget, OneUsersDocumentsTogetherHoldAtMostHalf)
{
    DocumentBudget budget(8 * MiB);
    auto first = std::make_unique<DocumentBudget::Charge>(budget, "alice");
    DocumentBudget::Charge second(budget, "alice");
    first->Hold(2 * MiB);
    second.Hold(2 * MiB);
    DocumentBudget::Charge third(budget, "alice");
    EXPECT_EQ(FailureOf([&] { third.Hold(2 * MiB); }), UserRefusal("alice", 8 * MiB));
    EXPECT_EQ(FailureOf([&] { second.Hold(3 * MiB); }), UserRefusal("alice", 8 * MiB));
    EXPECT_EQ(budget.GetInUse("alice"), 4 * MiB);
    // The other half is another user's.
    DocumentBudget::Charge bob(budget, "bob");
    bob.Hold(4 * MiB);
    // Hers again once one of her documents has gone.
    first.reset();
    third.Hold(2 * MiB);
    EXPECT_EQ(budget.GetInUse(), 8 * MiB);
}

TEST(DocumentBudget, ASmallDocumentIsNeverRefused)
{
    DocumentBudget budget(8 * MiB);
    DocumentBudget::Charge alice(budget, "alice");
    DocumentBudget::Charge bob(budget, "bob");
    alice.Hold(4 * MiB);
    bob.Hold(4 * MiB);
    // The budget is full, and so is each one's half.
    for (const char* user : {"alice", "carol"}) {
        DocumentBudget::Charge small(budget, user);
        small.Hold(4 * KiB);
        small.Hold(DocumentBudget::SmallDocument);
        EXPECT_EQ(budget.GetInUse(), 8 * MiB + DocumentBudget::SmallDocument) << user;
        EXPECT_EQ(FailureOf([&] { small.Hold(DocumentBudget::SmallDocument + 1); }), OverallRefusal(8 * MiB)) << user;
    }
    // Even where there is no budget to speak of.
    DocumentBudget none(0);
    DocumentBudget::Charge small(none, "alice");
    small.Hold(DocumentBudget::SmallDocument);
    EXPECT_EQ(none.GetInUse(), DocumentBudget::SmallDocument);
}

// A document of 2.5 MiB that arrived in pieces of 16 KiB is held in a
// buffer of 4 MiB: a budget of 7.5 MiB, whose half is less, does not take
// it, one of 8 MiB does.
TEST(DocumentBudget, CountsTheBufferThatHoldsADocumentNotTheBytesReceived)
{
    const std::string head = "<data version=\"1.0\"><request><a b=\"";
    const std::string tail = "\"/></request></data>\n";
    const std::string document = head + std::string(5 * MiB / 2 - head.size() - tail.size(), 'x') + tail;
    const auto read = [&](DocumentBudget& budget, DocumentBudget::Charge& charge) {
        std::deque<std::string> pieces;
        for (std::size_t at = 0; at < document.size(); at += 16 * KiB)
            pieces.push_back(document.substr(at, 16 * KiB));
        const std::string text = Rpc::ReadEntireXmlMessage(
            [&] {
                std::string piece = pieces.front();
                pieces.pop_front();
                return piece;
            },
            Rpc::MessageMaximumSize, [&](std::size_t bytes) { charge.Hold(bytes); });
        EXPECT_GE(budget.GetInUse(), text.capacity());
        return text;
    };
    DocumentBudget small(15 * MiB / 2);
    {
        DocumentBudget::Charge charge(small, "alice");
        EXPECT_EQ(FailureOf([&] { read(small, charge); }), UserRefusal("alice", 15 * MiB / 2));
    }
    DocumentBudget enough(8 * MiB);
    DocumentBudget::Charge charge(enough, "alice");
    EXPECT_EQ(read(enough, charge), document);
    EXPECT_EQ(enough.GetInUse(), 4 * MiB);
}

} // namespace
