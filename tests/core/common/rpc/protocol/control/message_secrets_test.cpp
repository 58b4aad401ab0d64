// Passwords, password digests and connection IDs never reach a failure
// text or a trace, also when the document that carries them is broken.
#include "message_cases.h"
#include "message_samples.h"

#include "support/failure_text.h"
#include "support/trace_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Samples;

// Puts the attributes into an otherwise complete login for user bob. Parsing and reading both run
// inside the lambda, so a failure in either step ends up in the returned text.
std::string AuthenticationFailure(const std::string& attributes)
{
    const std::string text = "<data version=\"1.0\"><request><authentication username=\"bob\" " + attributes +
                             "/></request></data>";
    return TestSupport::FailureOf([&] {
        const ReceivedMessage received(text, true);
        ReadAuthenticationRequest(received.Element());
    });
}

TEST(Secrets, ABadlyEncodedPasswordIsNotQuoted)
{
    // The %4 lacks its second hex digit, so decoding fails, while hunter2 before it stays easy to
    // find if the value were quoted.
    const std::string failure = AuthenticationFailure("cleartextPassword=\"hunter2%4\"");

    EXPECT_NE(failure, "<no failure>");
    EXPECT_EQ(failure.find("hunter2"), std::string::npos) << failure;
    EXPECT_NE(failure.find("cleartextPassword"), std::string::npos) << failure;
}

TEST(Secrets, ABrokenConnectionIDIsNotQuoted)
{
    // The last group has 10 digits instead of 12. Comparing the whole text leaves no room for the
    // value.
    const std::string failure = AuthenticationFailure("connectionID=\"fedcba98-7654-3210-fedc-ba98765432\"");

    EXPECT_EQ(failure, "Not a valid GUID string.");
}

TEST(Secrets, ABrokenAccountDoesNotQuoteItsDigest)
{
    const ReceivedMessage received(Goldens::SetUserAccountDataRequest, true);
    auto* account = received.Element()->FirstChildElement("userAccountDatas")->FirstChildElement("userAccountData");
    // Parsing succeeds first; the expiry is then replaced by a word that is no date, so the
    // failure arises while the account with the digest is being read.
    account->SetAttribute("accountExpiry", "tomorrow");

    const std::string failure =
        TestSupport::FailureOf([&] { ReadSetUserAccountDataRequest(received.Element()); });

    EXPECT_NE(failure, "<no failure>");
    EXPECT_EQ(failure.find("0123456789ABCDEF"), std::string::npos) << failure;
}

TEST(Secrets, WritingAndReadingALoginTracesNoSecret)
{
    // Has to exist before the write and read below, so that their trace lines are captured.
    TestSupport::TraceCapture trace(Pal::Diagnostics::TraceLevel::Detail);
    const std::string text = WriteAuthenticationRequest(AuthenticationRequestSample());
    const ReceivedMessage received(text, true);
    ReadAuthenticationRequest(received.Element());
    // The returned text does not matter here; the call adds the trace lines of a failed login to
    // the capture.
    AuthenticationFailure("cleartextPassword=\"hunter2%4\" connectionID=\"fedcba98\"");

    for (const auto& [level, line] : trace.Lines()) {
        EXPECT_EQ(line.find("w0rd"), std::string::npos) << line;
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
        EXPECT_EQ(line.find(ConnectionIDText), std::string::npos) << line;
        EXPECT_EQ(line.find("fedcba98"), std::string::npos) << line;
    }
}

} // namespace
