// What holds for every message and direction alike: the exact document,
// the round trip through the other end's reader, the header rules and the
// failure that the server answers instead.
#include "message_cases.h"

#include "core/common/rpc/envelope.h"
#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using Samples::MessageCase;
using Samples::ReceivedMessage;

class EveryMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(EveryMessage, WritesItsDocumentExactly)
{
    EXPECT_EQ(GetParam().writeSample(), GetParam().golden);
}

TEST_P(EveryMessage, ReadsBackEveryFieldItWrote)
{
    const ReceivedMessage received(GetParam().writeSample(), GetParam().isRequest);
    GetParam().expectSample(received.Element());
}

TEST_P(EveryMessage, ReadsAMissingMessageIDAndSoftwareVersionAsAbsent)
{
    const ReceivedMessage received(GetParam().golden, GetParam().isRequest);
    received.Element()->DeleteAttribute("messageID");
    received.Element()->DeleteAttribute("softwareVersion");

    const auto header = GetParam().readHeader(received.Element());

    EXPECT_FALSE(header.messageID);
    EXPECT_FALSE(header.softwareVersion);
}

// The structure carries the message's own protocol version whatever the
// peer wrote.
TEST_P(EveryMessage, TakesItsOwnProtocolVersionWhateverThePeerWrote)
{
    const ReceivedMessage expected(GetParam().golden, GetParam().isRequest);
    const std::int32_t ownVersion = GetParam().readHeader(expected.Element()).protocolVersion;

    const ReceivedMessage received(GetParam().golden, GetParam().isRequest);
    received.Element()->SetAttribute("protocolVersion", "5");

    EXPECT_EQ(GetParam().readHeader(received.Element()).protocolVersion, ownVersion);
}

TEST_P(EveryMessage, RefusesToWriteAProtocolVersionBelowOne)
{
    EXPECT_EQ(TestSupport::FailureOf([] { GetParam().writeSampleWithProtocolVersion(0); }), "Invalid version number");
}

// A failure travels as an "exception" element in place of the message;
// every reader raises its message text.
TEST_P(EveryMessage, RaisesTheExceptionThatReplacesIt)
{
    const std::string kind = GetParam().isRequest ? "request" : "response";
    const std::string text = "<data version=\"1.0\"><" + kind +
                             "><exception message=\"Disk %41 &amp; full\" exceptionType=\"std::exception\"/></" +
                             kind + "></data>";
    const ReceivedMessage received(text, GetParam().isRequest);

    EXPECT_EQ(TestSupport::FailureOf([&] { GetParam().readHeader(received.Element()); }), "Disk %41 & full");
}

TEST_P(EveryMessage, RefusesANullElement)
{
    EXPECT_EQ(TestSupport::FailureOf([] { GetParam().readHeader(nullptr); }), "Null pointer: message");
}

INSTANTIATE_TEST_SUITE_P(AllMessages, EveryMessage, ::testing::ValuesIn(Samples::AllMessageCases()),
                         [](const ::testing::TestParamInfo<MessageCase>& info) { return info.param.name; });

// The older form, an "exception" beside the response, fails as the client
// takes the document apart, before any message reader runs.
class EveryResponse : public ::testing::TestWithParam<MessageCase> {};

TEST_P(EveryResponse, InTheOlderFailureFormFailsBeforeReading)
{
    std::string text = GetParam().golden;
    text.insert(text.find("    <response>"), "<exception text=\"Server is stopping\"/>");

    EXPECT_EQ(TestSupport::FailureOf([&] { ReceivedMessage received(text, false); }),
              "Response exception: Server is stopping");
}

std::vector<MessageCase> Responses()
{
    std::vector<MessageCase> responses;
    for (auto& messageCase : Samples::AllMessageCases())
        if (!messageCase.isRequest)
            responses.push_back(messageCase);
    return responses;
}

INSTANTIATE_TEST_SUITE_P(AllMessages, EveryResponse, ::testing::ValuesIn(Responses()),
                         [](const ::testing::TestParamInfo<MessageCase>& info) { return info.param.name; });

TEST(MessageTable, HasTwentyEightMessagesInBothDirections)
{
    std::set<std::string> requests;
    std::set<std::string> responses;
    for (const auto& messageCase : Samples::AllMessageCases())
        (messageCase.isRequest ? requests : responses).insert(messageCase.name);
    EXPECT_EQ(requests.size(), 28u);
    EXPECT_EQ(responses.size(), 28u);
}

} // namespace
