// The budget of the request documents that all sessions hold: it counts
// what their buffers hold, as the reader tells it, not the bytes received.

#include "core/common/rpc/message_reader.h"
#include "core/server/document_budget.h"
#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace {

namespace Rpc = Veltrane::Core::Common::Rpc;
using Veltrane::Core::Server::Session::DocumentBudget;

constexpr std::size_t KiB = 1024;

TEST(DocumentBudget, ChargesWhatEachDocumentHoldsUntilItGoes)
{
    DocumentBudget budget(1024 * KiB);
    {
        DocumentBudget::Charge first(budget);
        first.Hold(600 * KiB);
        first.Hold(500 * KiB);
        EXPECT_EQ(budget.GetInUse(), 600 * KiB);
        DocumentBudget::Charge second(budget);
        second.Hold(424 * KiB);
        EXPECT_EQ(budget.GetInUse(), 1024 * KiB);
        EXPECT_EQ(TestSupport::FailureOf([&] { second.Hold(425 * KiB); }),
                  "Documents being read would pass the server's budget of 1048576 bytes; the connection ends.");
        EXPECT_EQ(budget.GetInUse(), 1024 * KiB);
    }
    EXPECT_EQ(budget.GetInUse(), 0u);
}

// A document of 600 KiB that arrived in pieces of 16 KiB is held in a
// buffer of 1 MiB: a budget of 900 KiB does not take it, one of 1 MiB does.
TEST(DocumentBudget, CountsTheBufferThatHoldsADocumentNotTheBytesReceived)
{
    const std::string head = "<data version=\"1.0\"><request><a b=\"";
    const std::string tail = "\"/></request></data>\n";
    const std::string document = head + std::string(600 * KiB - head.size() - tail.size(), 'x') + tail;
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
    DocumentBudget small(900 * KiB);
    {
        DocumentBudget::Charge charge(small);
        EXPECT_EQ(TestSupport::FailureOf([&] { read(small, charge); }),
                  "Documents being read would pass the server's budget of 921600 bytes; the connection ends.");
    }
    DocumentBudget enough(1024 * KiB);
    DocumentBudget::Charge charge(enough);
    EXPECT_EQ(read(enough, charge), document);
    EXPECT_EQ(enough.GetInUse(), 1024 * KiB);
}

} // namespace
