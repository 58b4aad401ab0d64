// Sessions over real TLS on loopback: logins, the session check, the first
// request's rules, request failures and the end of sessions.

#include "core/common/rpc/envelope.h"
#include "live_server.h"
#include "pal/network/socket.h"
#include "pal/text/string_utils.h"
#include "support/failure_text.h"
#include "support/peak_memory.h"
#include "support/trace_capture.h"

#include <boost/optional/optional_io.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace ServerTest;
using TestSupport::FailureOf;

using Session = LiveServerTest;

TEST_F(Session, LogsInByPasswordThenByConnectionID)
{
    Control::AuthenticationRequest login = MakeLogin(TestSupport::Alice);
    boost::optional<Types::Identifiers::ConnectionID> connectionID;
    {
        ControlConnection connection;
        const auto reply = Login(connection, login);
        EXPECT_FALSE(reply->sessionID.IsEmpty());
        EXPECT_EQ(reply->veltraneID, server->GetServerID());
        EXPECT_EQ(reply->mountPointNames, (std::vector<std::string>{"Files", "Home"}));
        EXPECT_EQ(reply->udpPort, UdpDataPort);
        EXPECT_TRUE(reply->downloadsRequireConfirmation);
        EXPECT_EQ(reply->operatingSystemType, 1);
        EXPECT_FALSE(reply->isAdministrator);
        ASSERT_TRUE(reply->connectionID);
        connectionID = reply->connectionID;
        // Reported once the answer is on its way.
        EXPECT_TRUE(host->WaitForCall("LoginSuccess alice " + reply->sessionID.ToString(), std::chrono::seconds(5)));

        connection.Call(Control::WriteCloseControllerRequest(NewRequest<Control::CloseControllerRequest>()),
                        Control::ReadCloseControllerResponse);
        EXPECT_TRUE(IsClosed(connection));
        EXPECT_TRUE(host->WaitForCall("LoginDone alice " + reply->sessionID.ToString(), std::chrono::seconds(10)));
    }
    ControlConnection again;
    login.cleartextPassword.clear();
    login.connectionID = connectionID;
    EXPECT_FALSE(Login(again, login)->sessionID.IsEmpty());
    EXPECT_EQ(host->CountCalls("AuthenticateUserByConnectionID alice"), 1u);
}

TEST_F(Session, RefusedLoginsTellTheClientNothingMore)
{
    struct Case {
        const char* name;
        Control::AuthenticationRequest request;
        bool reported;
    };
    Control::AuthenticationRequest wrongPassword = MakeLogin(TestSupport::Alice);
    wrongPassword.cleartextPassword = "wrong";
    Control::AuthenticationRequest withoutApplication = MakeLogin(TestSupport::Alice);
    withoutApplication.clientApplicationID.reset();
    withoutApplication.cleartextPassword.clear();
    withoutApplication.connectionID = Types::Identifiers::ConnectionID::NewID();
    const Case cases[] = {
        {"wrong password", wrongPassword, true},
        {"disabled account", MakeLogin(TestSupport::Ghost), true},
        {"administrative client of a user", MakeLogin(TestSupport::Alice, Types::Configuration::ClientType::Administrative),
         false},
        {"connection ID without application ID goes the password way", withoutApplication, true},
    };
    for (const Case& test : cases) {
        host->ClearCalls();
        ControlConnection connection;
        EXPECT_EQ(FailureOf([&] { Login(connection, test.request); }), "Cannot authenticate user.") << test.name;
        EXPECT_TRUE(IsClosed(connection)) << test.name;
        EXPECT_EQ(host->CountCalls("LoginFailure " + test.request.username), test.reported ? 1u : 0u) << test.name;
        if (test.reported) {
            EXPECT_TRUE(Pal::StringUtils::EndsWith(host->Calls().back(), "Cannot validate user.")) << test.name;
        }
    }
    EXPECT_EQ(server->Get().GetSessionCount(), 0u);
}

TEST_F(Session, AnsweresASessionCheckAndCloses)
{
    ControlConnection user;
    const auto reply = Login(user, TestSupport::Alice);

    ControlConnection check;
    auto verify = NewRequest<Control::VerifySessionRequest>();
    verify.sessionID = reply->sessionID;
    const auto answer = check.Call(Control::WriteVerifySessionRequest(verify), Control::ReadVerifySessionResponse);
    EXPECT_EQ(answer->connectionCookie, "127.0.0.1:30303");
    EXPECT_TRUE(IsClosed(check));

    ControlConnection unknown;
    verify.sessionID = Types::Identifiers::SessionID::NewID();
    EXPECT_EQ(FailureOf([&] {
                  unknown.Call(Control::WriteVerifySessionRequest(verify), Control::ReadVerifySessionResponse);
              }),
              "Session not found: " + verify.sessionID.ToString());
    EXPECT_TRUE(IsClosed(unknown));
    EXPECT_EQ(server->Get().GetSessionCount(), 1u);
}

TEST_F(Session, RefusesAnyOtherFirstRequest)
{
    ControlConnection connection;
    EXPECT_EQ(FailureOf([&] {
                  connection.Call(Control::WriteOverallStatusRequest(NewRequest<Control::OverallStatusRequest>()),
                                  Control::ReadOverallStatusResponse);
              }),
              "Invalid request while trying to connect to server.");
    EXPECT_TRUE(IsClosed(connection));
}

TEST_F(Session, EndsAnOversizedFirstDocumentWithoutAnswer)
{
    ControlConnection connection;
    connection.Send("<data version=\"1.0\"><request><authentication username=\"" + std::string(1100 * 1024, 'a'));
    EXPECT_TRUE(IsClosed(connection));
    ControlConnection next;
    EXPECT_FALSE(Login(next, TestSupport::Alice)->sessionID.IsEmpty());
}

// A peer decides the length and the bytes of what a failure quotes: the
// server's traces hold at most a cut of it, escaped, each on one line.
TEST_F(Session, TracesABrokenDocumentOrAnUnknownNameCutAndOnOneLine)
{
    // A line feed and a terminal escape, then nearly a megabyte.
    const std::string broken =
        "<data version=\"1.0\">\n<request>\x1B[2J<broken " + std::string(1000 * 1024, 'a') + "</data>\n";
    const std::string unknown = "<data version=\"1.0\"><request><" + std::string(100000, 'n') + "/></request></data>\n";
    TestSupport::TraceCapture trace(Pal::Diagnostics::TraceLevel::Detail);
    const auto parseFailures = [&trace] {
        std::size_t count = 0;
        for (const auto& line : trace.Lines())
            count += line.second.find("Cannot parse RPC request payload") != std::string::npos;
        return count;
    };
    {
        ControlConnection opening;
        opening.Send(broken);
        EXPECT_TRUE(IsClosed(opening));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (parseFailures() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ControlConnection connection;
    Login(connection, TestSupport::Alice);
    for (const std::string& request : {broken, unknown}) {
        EXPECT_EQ(FailureOf([&] { connection.Call(request, Rpc::ThrowIfException); }), "Internal Server Error.");
    }

    EXPECT_EQ(parseFailures(), 2u) << "the opening's and the session's";
    bool unknownTraced = false;
    for (const auto& [level, text] : trace.Lines()) {
        EXPECT_LE(text.size(), 1024u) << text.substr(0, 100);
        EXPECT_TRUE(std::none_of(text.begin(), text.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        })) << text.substr(0, 100);
        unknownTraced = unknownTraced || text == "RPC server action exception: Unknown RPC request: " +
                                                     std::string(256, 'n') + "... (cut from 100000 bytes)";
    }
    EXPECT_TRUE(unknownTraced);
}

TEST_F(Session, SilentConnectionsDelayNoOtherClient)
{
    // One that never starts TLS, one that stops after the handshake.
    Pal::Network::Socket silentTcp;
    silentTcp.Connect("127.0.0.1", ControlPort, 5);
    ControlConnection silentTls;
    const auto start = std::chrono::steady_clock::now();
    ControlConnection honest;
    EXPECT_FALSE(Login(honest, TestSupport::Alice)->sessionID.IsEmpty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(Session, AFailedRequestIsAnsweredAndTheSessionGoesOn)
{
    ControlConnection connection;
    Login(connection, TestSupport::Alice);
    auto capacity = NewRequest<Control::GetCapacityRequest>();
    capacity.mountPoint = "NoSuchShare";
    EXPECT_EQ(FailureOf([&] {
                  connection.Call(Control::WriteGetCapacityRequest(capacity), Control::ReadGetCapacityResponse);
              }),
              "Internal Server Error.");
    capacity.mountPoint = "Files";
    EXPECT_GT(connection.Call(Control::WriteGetCapacityRequest(capacity), Control::ReadGetCapacityResponse)->bytesTotal,
              0);
}

TEST_F(Session, ReplacingTheAccountsDropsExactlyTheSessionsThatMayNoLongerWork)
{
    ControlConnection admin;
    ControlConnection alice;
    ControlConnection reader;
    ControlConnection homer;
    Login(admin, TestSupport::Administrator);
    Login(alice, TestSupport::Alice);
    Login(reader, TestSupport::Reader);
    Login(homer, TestSupport::Homer);
    ASSERT_TRUE(WaitForSessionCount(4));

    using Veltrane::Core::Common::User::UserAccountData;
    auto replace = NewRequest<Control::SetUserAccountDataRequest>();
    replace.userAccountDatas = {
        UserAccountData("admin", boost::none, true, false, false, {}, "", ""),
        // Disabled now, so his session goes.
        UserAccountData("reader", boost::none, false, true, true, {}, "", ""),
        // Listed under another case: his session stays.
        UserAccountData("HOMER", boost::none, false, false, false, {}, "Home", ""),
    };
    const auto reply =
        admin.Call(Control::WriteSetUserAccountDataRequest(replace), Control::ReadSetUserAccountDataResponse);
    EXPECT_EQ(reply->mountPointNames, (std::vector<std::string>{"Files", "Home"}));
    EXPECT_EQ(host->CountCalls("SetUserAccountData 3 replaceAll"), 1u);

    EXPECT_TRUE(IsClosed(alice));
    EXPECT_TRUE(IsClosed(reader));
    ASSERT_TRUE(WaitForSessionCount(2));
    EXPECT_TRUE(host->WaitForCall("LoginDone alice", std::chrono::seconds(5)));
    EXPECT_TRUE(host->WaitForCall("LoginDone reader", std::chrono::seconds(5)));
    EXPECT_EQ(host->CountCalls("LoginDone admin") + host->CountCalls("LoginDone homer"), 0u);
    // The sessions that stay are served.
    admin.Call(Control::WriteGetMountPointsRequest(NewRequest<Control::GetMountPointsRequest>()),
               Control::ReadGetMountPointsResponse);
    homer.Call(Control::WriteGetMountPointsRequest(NewRequest<Control::GetMountPointsRequest>()),
               Control::ReadGetMountPointsResponse);
}

TEST_F(Session, StopEndsEverySessionPromptly)
{
    ControlConnection first;
    ControlConnection second;
    Login(first, TestSupport::Alice);
    Login(second, TestSupport::Administrator);
    Pal::Network::Socket silent;
    silent.Connect("127.0.0.1", ControlPort, 5);
    ASSERT_TRUE(WaitForSessionCount(2));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(server->Stop(), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_TRUE(IsClosed(first));
    EXPECT_TRUE(IsClosed(second));
    // No thread of the server is left.
    server.reset();
    EXPECT_EQ(ThreadCount(), threadsBefore);
}

} // namespace

namespace {

using namespace ServerTest;

TEST_F(Session, ALockedUsersStatusShowsHisHomeAsTheOnlyShare)
{
    ControlConnection homer;
    Login(homer, TestSupport::Homer);
    const auto status =
        homer.Call(Control::WriteOverallStatusRequest(NewRequest<Control::OverallStatusRequest>()),
                   Control::ReadOverallStatusResponse);
    EXPECT_EQ(status->protocolVersion, 2);
    const auto& disks = status->overallStatus.GetDiskStatusList();
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_EQ(disks[0].name, "/");
    EXPECT_GT(disks[0].totalDiskSpace, 0u);
    EXPECT_EQ(status->overallStatus.GetMountPointsVersion(), boost::make_optional<std::int32_t>(0));
    EXPECT_EQ(status->overallStatus.GetUserName(), "homer");
}

// Who sees whose session: an administrator every session but the
// administrative ones (type 3, such as the account import tool's), a user
// his own alone.
TEST_F(Session, AllSessionsStatusesShowAUserOnlyHisOwn)
{
    using Sessions = std::set<std::pair<std::string, std::string>>; // session ID, user
    const auto loggedIn = [](ControlConnection& connection, const Control::AuthenticationRequest& request) {
        return std::make_pair(Login(connection, request)->sessionID.ToString(), request.username);
    };
    ControlConnection admin;
    ControlConnection alice;
    ControlConnection reader;
    ControlConnection tool;
    const auto adminSession = loggedIn(admin, MakeLogin(TestSupport::Administrator));
    const auto aliceSession = loggedIn(alice, MakeLogin(TestSupport::Alice));
    const auto readerSession = loggedIn(reader, MakeLogin(TestSupport::Reader));
    loggedIn(tool, MakeLogin(TestSupport::Administrator, Types::Configuration::ClientType::Administrative));
    ASSERT_TRUE(WaitForSessionCount(4));

    const auto seenBy = [](ControlConnection& connection) {
        Sessions seen;
        const auto reply = connection.Call(Control::WriteGetOverallStatusOfAllSessionsRequest(
                                               NewRequest<Control::GetOverallStatusOfAllSessionsRequest>()),
                                           Control::ReadGetOverallStatusOfAllSessionsResponse);
        for (const auto& status : reply->overallStatuses)
            seen.emplace(status.GetSessionID().ToString(), status.GetUserName());
        EXPECT_EQ(seen.size(), reply->overallStatuses.size()) << "each session once";
        return seen;
    };
    const Sessions everyone{adminSession, aliceSession, readerSession};
    EXPECT_EQ(seenBy(admin), everyone);
    EXPECT_EQ(seenBy(tool), everyone) << "not even itself";
    EXPECT_EQ(seenBy(alice), Sessions{aliceSession});
    EXPECT_EQ(seenBy(reader), Sessions{readerSession});
}

TEST_F(Session, ClientsOlderThan6_1GetEmptyAccountAndShareLists)
{
    for (const char* version : {"6.0", "", "6.1"}) {
        ControlConnection admin;
        Control::AuthenticationRequest login = MakeLogin(TestSupport::Administrator);
        login.softwareVersionText = version;
        Login(admin, login);
        const auto accounts = admin.Call(
            Control::WriteGetUserAccountDataRequest(NewRequest<Control::GetUserAccountDataRequest>()),
            Control::ReadGetUserAccountDataResponse);
        const auto shares = admin.Call(
            Control::WriteGetMountPointInformationRequest(NewRequest<Control::GetMountPointInformationRequest>()),
            Control::ReadGetMountPointInformationResponse);
        const bool recent = std::string(version) == "6.1";
        EXPECT_EQ(accounts->userAccountDatas.size(), recent ? 5u : 0u) << version;
        EXPECT_EQ(shares->mountPointInformations.size(), recent ? 2u : 0u) << version;
    }
}

// A server with a budget of 8 MiB for the request documents of all its
// sessions and three sessions per user.
class LimitedSessions : public LiveServerTest {
protected:
    static constexpr std::size_t Budget = 8 * 1024 * 1024;

    void Configure(TestSupport::TestServerHost& configured) override
    {
        configured.SetDocumentMemoryBudget(Budget);
        configured.SetSessionsPerUserMaximum(3);
    }

    // The connection ends within the time (and not only because a read
    // timed out).
    static bool ClosedWithin(ControlConnection& connection, std::chrono::milliseconds timeout)
    {
        return connection.Stream().Poll(static_cast<int>(timeout.count()), 0) && IsClosed(connection);
    }

    // A status request carrying a comment of 3 MiB, which a buffer of
    // 4 MiB holds (half the budget), in two pieces: the head holds all but
    // its end.
    struct LargeRequest {
        LargeRequest()
        {
            whole.insert(whole.find("<request"), "<!--" + std::string(3 * 1024 * 1024, 'x') + "-->");
            head = whole.substr(0, whole.size() - 100);
            tail = whole.substr(head.size());
        }
        std::string whole = Control::WriteOverallStatusRequest(NewRequest<Control::OverallStatusRequest>());
        std::string head;
        std::string tail;
    };

    // Sends the head of a document that the budget cannot take: the server
    // may end the connection while it is still sent. True once it has.
    static bool EndsWhileSending(ControlConnection& connection, const std::string& head)
    {
        try {
            connection.Send(head);
        } catch (const Pal::Network::SslStreamException&) {
        }
        return ClosedWithin(connection, std::chrono::seconds(10));
    }

    // Sends the rest of a status request: the answer names the user.
    static std::string AnsweredUser(ControlConnection& connection, const std::string& rest)
    {
        connection.Send(rest);
        Rpc::PackagedResult answer(connection.Receive());
        return Control::ReadOverallStatusResponse(answer.GetPayload())->overallStatus.GetUserName();
    }
};

// The text was traced at some level.
bool WasTraced(const TestSupport::TraceCapture& trace, const std::string& text)
{
    for (const auto& line : trace.Lines()) {
        if (line.second.find(text) != std::string::npos)
            return true;
    }
    return false;
}

TEST_F(LimitedSessions, UnfinishedDocumentsOfAllSessionsShareOneBudget)
{
    TestSupport::TraceCapture trace(Pal::Diagnostics::TraceLevel::Failure);
    const LargeRequest request;
    ControlConnection first;
    ControlConnection second;
    ControlConnection third;
    Login(first, TestSupport::Alice);
    Login(second, TestSupport::Reader);
    Login(third, TestSupport::Administrator);
    first.Send(request.head);
    second.Send(request.head);
    // The server has read both documents' 3 MiB: the two buffers hold the
    // whole budget.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(EndsWhileSending(third, request.head));
    EXPECT_TRUE(WasTraced(trace, "Documents being read would pass the server's budget of 8388608 bytes; the "
                                 "connection ends."));

    // The first documents are answered, and their part of the budget is
    // free again once they are.
    EXPECT_EQ(AnsweredUser(first, request.tail), "alice");
    EXPECT_EQ(AnsweredUser(second, request.tail), "reader");
    ControlConnection again;
    Login(again, TestSupport::Administrator);
    EXPECT_EQ(AnsweredUser(again, request.whole), "admin");
}

// One user's documents hold at most half the budget, whichever of her
// sessions sends them; a small request is read however full the budget is.
TEST_F(LimitedSessions, OneUsersDocumentsHoldHalfTheBudgetAndSmallRequestsAreAlwaysRead)
{
    TestSupport::TraceCapture trace(Pal::Diagnostics::TraceLevel::Failure);
    const LargeRequest request;
    ControlConnection holding;
    ControlConnection another;
    Login(holding, TestSupport::Alice);
    Login(another, TestSupport::Alice);
    holding.Send(request.head);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(EndsWhileSending(another, request.head));
    EXPECT_TRUE(WasTraced(trace, "The documents of user alice being read would pass half the server's budget of "
                                 "8388608 bytes; the connection ends."));

    // The other half is another user's; with it taken too, the budget is
    // full, and a request of each user is still answered.
    ControlConnection reader;
    Login(reader, TestSupport::Reader);
    reader.Send(request.head);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ControlConnection small;
    Login(small, TestSupport::Alice);
    EXPECT_EQ(AnsweredUser(small, Control::WriteOverallStatusRequest(NewRequest<Control::OverallStatusRequest>())),
              "alice");
    EXPECT_EQ(AnsweredUser(holding, request.tail), "alice");
    EXPECT_EQ(AnsweredUser(reader, request.tail), "reader");
}

// A status request whose comment is sent in pieces of 1 MiB, and never
// ended unless the tail follows.
struct CommentedRequest {
    // The head and a comment of filler, `bytes` in all; false once the
    // server has ended the connection.
    bool SendUnfinished(ControlConnection& connection, std::size_t bytes) const
    {
        using TestSupport::MiB;
        try {
            connection.Send(head + filler.substr(head.size()));
            for (std::size_t sent = MiB; sent < bytes; sent += MiB)
                connection.Send(bytes - sent < MiB ? filler.substr(0, bytes - sent) : filler);
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }

    const std::string request = Control::WriteOverallStatusRequest(NewRequest<Control::OverallStatusRequest>());
    const std::size_t body = request.find("<request");
    const std::string head = request.substr(0, body) + "<!--";
    const std::string tail = "-->" + request.substr(body);
    const std::string filler = std::string(TestSupport::MiB, 'x');
};

// A server with a budget of 160 MiB for the request documents of all its
// sessions.
class LargeDocuments : public LiveServerTest {
protected:
    static constexpr std::size_t Budget = 160 * TestSupport::MiB;

    void Configure(TestSupport::TestServerHost& configured) override { configured.SetDocumentMemoryBudget(Budget); }
};

// Four sessions hold unfinished documents: three of just under 4 MiB, and
// one that grows past 64 MiB, whose buffer would then hold 128 MiB, more
// than the half of the budget that one user's documents may hold. The
// server's memory stays within the budget and 64 MiB: the large one ends
// its connection, the others are answered once they end.
TEST_F(LargeDocuments, UnfinishedDocumentsOfFourSessionsHoldNoMoreThanTheBudget)
{
    using TestSupport::MiB;
    TestSupport::TraceCapture trace(Pal::Diagnostics::TraceLevel::Failure);
    const CommentedRequest document;
    std::vector<std::unique_ptr<ControlConnection>> sessions;
    for (int i = 0; i < 4; ++i) {
        sessions.push_back(std::make_unique<ControlConnection>());
        Login(*sessions.back(), TestSupport::Alice);
    }

    const TestSupport::PeakMemory memory;
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(document.SendUnfinished(*sessions[i], 4 * MiB - 64 * 1024));
    EXPECT_FALSE(document.SendUnfinished(*sessions[0], 140 * MiB));
    EXPECT_TRUE(IsClosed(*sessions[0]));
    for (int i = 1; i < 4; ++i) {
        sessions[i]->Send(document.tail);
        Rpc::PackagedResult answer(sessions[i]->Receive());
        EXPECT_EQ(Control::ReadOverallStatusResponse(answer.GetPayload())->overallStatus.GetUserName(), "alice");
    }
    EXPECT_LT(memory.Growth(), Budget + 64 * MiB);
    EXPECT_TRUE(WasTraced(trace, "The documents of user alice being read would pass half the server's budget of "
                              "167772160 bytes; the connection ends."));
}

// A server with the budget it has by default, 512 MiB.
using DefaultBudget = LiveServerTest;

// One ordinary user's four sessions each send an unfinished document of
// 200 MB, which needs a buffer of 256 MiB: one of them holds it, half the
// budget, and the others end. Meanwhile the administrator's listing is
// answered at once, and another user's large document is read too.
TEST_F(DefaultBudget, OneUserCannotTakeTheBudgetFromTheOthers)
{
    TestSupport::TraceCapture trace(Pal::Diagnostics::TraceLevel::Failure);
    const CommentedRequest document;

    constexpr int Attackers = 4;
    constexpr std::size_t DocumentBytes = 200 * 1000 * 1000;
    std::vector<std::unique_ptr<ControlConnection>> alice;
    for (int i = 0; i < Attackers; ++i) {
        alice.push_back(std::make_unique<ControlConnection>());
        Login(*alice.back(), TestSupport::Alice);
    }
    ControlConnection admin;
    Login(admin, TestSupport::Administrator);
    ControlConnection reader;
    Login(reader, TestSupport::Reader);

    std::vector<std::thread> senders;
    bool sent[Attackers] = {};
    for (int i = 0; i < Attackers; ++i)
        senders.emplace_back([&, i] { sent[i] = document.SendUnfinished(*alice[i], DocumentBytes); });
    for (std::thread& sender : senders)
        sender.join();
    // Generous: the answer takes milliseconds; refused, it never comes.
    const auto start = std::chrono::steady_clock::now();
    auto listing = NewRequest<Control::ListFileOrDirectoryRequest>();
    listing.mountPoint = "Files";
    EXPECT_NO_THROW(admin.Call(Control::WriteListFileOrDirectoryRequest(listing),
                               Control::ReadListFileOrDirectoryResponse));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    // Whichever holds its document, the others have ended. Two of hers that
    // grew at the same moment can both be refused, so none may hold one.
    std::vector<ControlConnection*> holding;
    for (int i = 0; i < Attackers; ++i) {
        if (!sent[i] || alice[i]->Stream().Poll(2000, 0))
            EXPECT_TRUE(IsClosed(*alice[i])) << i;
        else
            holding.push_back(alice[i].get());
    }
    EXPECT_LE(holding.size(), 1u);
    EXPECT_TRUE(WasTraced(trace, "The documents of user alice being read would pass half the server's budget of "
                                 "536870912 bytes; the connection ends."));

    // The other half of the budget is the others': a document of 50 MB is
    // read and answered.
    ASSERT_TRUE(document.SendUnfinished(reader, 50 * 1000 * 1000));
    reader.Send(document.tail);
    Rpc::PackagedResult answer(reader.Receive());
    EXPECT_EQ(Control::ReadOverallStatusResponse(answer.GetPayload())->overallStatus.GetUserName(), "reader");
    // And the one that holds her half is answered once it ends.
    if (holding.empty())
        return;
    holding.front()->Send(document.tail);
    Rpc::PackagedResult hers(holding.front()->Receive());
    EXPECT_EQ(Control::ReadOverallStatusResponse(hers.GetPayload())->overallStatus.GetUserName(), "alice");
}

TEST_F(LimitedSessions, OneUserHoldsAtMostTheSessionsTheServerAllows)
{
    std::vector<std::unique_ptr<ControlConnection>> alice;
    for (const char* name : {"alice", "ALICE", "Alice"}) {
        Control::AuthenticationRequest login = MakeLogin(TestSupport::Alice);
        login.username = name;
        alice.push_back(std::make_unique<ControlConnection>());
        EXPECT_FALSE(Login(*alice.back(), login)->sessionID.IsEmpty()) << name;
    }
    ASSERT_TRUE(WaitForSessionCount(3));
    host->ClearCalls();
    {
        ControlConnection fourth;
        EXPECT_EQ(FailureOf([&] { Login(fourth, TestSupport::Alice); }), "Cannot authenticate user.");
        EXPECT_TRUE(IsClosed(fourth));
    }
    ASSERT_EQ(host->CountCalls("LoginFailure alice"), 1u);
    EXPECT_TRUE(Pal::StringUtils::EndsWith(host->Calls().back(),
                                           "User alice holds 3 sessions already, the most one user may."));
    // Other users are not counted with her.
    ControlConnection admin;
    EXPECT_FALSE(Login(admin, TestSupport::Administrator)->sessionID.IsEmpty());

    // Once one of hers has ended, she may log in again.
    alice.front()->Call(Control::WriteCloseControllerRequest(NewRequest<Control::CloseControllerRequest>()),
                        Control::ReadCloseControllerResponse);
    ASSERT_TRUE(WaitForSessionCount(3));
    ControlConnection again;
    EXPECT_FALSE(Login(again, TestSupport::Alice)->sessionID.IsEmpty());
}

TEST_F(Session, AnEmptyAccountListDropsEverySessionTheAdministratorsToo)
{
    ControlConnection admin;
    ControlConnection alice;
    Login(admin, TestSupport::Administrator);
    Login(alice, TestSupport::Alice);
    // A session joins the manager just after its login answer is written.
    ASSERT_TRUE(WaitForSessionCount(2));
    std::string request = Control::WriteSetUserAccountDataRequest(NewRequest<Control::SetUserAccountDataRequest>());
    // Without replaceAll, which then counts as set.
    ASSERT_EQ(request.find("replaceAll"), std::string::npos);
    const auto reply = admin.Call(request, Control::ReadSetUserAccountDataResponse);
    EXPECT_EQ(reply->mountPointNames, (std::vector<std::string>{"/"}));
    EXPECT_EQ(host->CountCalls("SetUserAccountData 0 replaceAll"), 1u);
    EXPECT_TRUE(IsClosed(admin));
    EXPECT_TRUE(IsClosed(alice));
    EXPECT_TRUE(WaitForSessionCount(0));
}

} // namespace
