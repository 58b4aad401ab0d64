// veltrane-server as the administrator runs it: init, share and run as
// child processes in the test's own network namespace, and the client core
// logging in to the running server.

#include "apps/server-host/hosted_server.h"
#include "apps/server-host/server_host.h"
#include "apps/server-host/share_store.h"
#include "core/client/remote_client.h"
#include "core/common/rpc/envelope.h"
#include "core/common/rpc/message_reader.h"
#include "core/common/rpc/packaged_result.h"
#include "core/common/rpc/protocol/control/control_messages.h"
#include "core/common/user/user_account_data.h"
#include "pal/io/buffered_file.h"
#include "pal/network/initialization.h"
#include "pal/network/socket.h"
#include "pal/network/ssl_stream.h"
#include "pal/network/udt_socket.h"
#include "pal/text/string_utils.h"
#include "pal/time/date_time_offset.h"
#include "support/private_network.h"
#include "support/server_process.h"
#include "support/taken_port.h"
#include "support/temp_dir.h"
#include "support/tls_test_support.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <boost/optional/optional_io.hpp>

#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace ServerHostTest {
namespace {

namespace Client = Veltrane::Core::Client;
namespace Control = Veltrane::Core::Common::Rpc::Protocol::Control;
namespace Rpc = Veltrane::Core::Common::Rpc;
namespace Ids = Veltrane::Core::Types::Identifiers;
using Veltrane::Core::Common::User::UserAccountData;
using Veltrane::Core::Types::Configuration::ClientType;
using Veltrane::Core::Types::Network::UploadDownloadLimits;

using TestSupport::ProcessEnd;
using TestSupport::RunServerProgram;
// The same password the shared server helper gives the admin account, so a login with it works and
// a log or state file can be searched for it.
constexpr const char* Password = TestSupport::ServerProcess::AdminPassword;

// Whether a socket of the kind can take the loopback port now. A TCP probe
// reuses the address: the server's side of a closed connection may wait out
// TIME_WAIT on the port, which is no listener.
bool PortIsFree(int type, int port)
{
    // A probe that cannot even be created makes the bind below fail, and the port then counts as
    // taken, not as free.
    const int probe = ::socket(AF_INET, type, 0);
    const int reuse = 1;
    if (type == SOCK_STREAM)
        ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A bind is enough to learn the answer, as the probe needs neither listen nor connect. The
    // result is kept before the close, which gives the port back for whoever asks next.
    const bool free = ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(probe);
    return free;
}

// The key of the PEM text, encrypted with a passphrase (PKCS#8).
std::string EncryptedKeyPem(const std::string& keyPem)
{
    // The BIO reads the caller's string in place without copying it, so keyPem has to outlive it.
    // It does, as the BIO is freed before this function returns.
    BIO* text = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(text, nullptr, nullptr, nullptr);
    BIO_free(text);
    BIO* encrypted = BIO_new(BIO_s_mem());
    // An array and not a pointer, so that sizeof gives its length: 13 bytes with the closing NUL,
    // of which 12 are passed on as the passphrase.
    char passphrase[] = "a passphrase";
    PEM_write_bio_PKCS8PrivateKey(encrypted, key, EVP_aes_256_cbc(), passphrase, sizeof(passphrase) - 1, nullptr,
                                  nullptr);
    EVP_PKEY_free(key);
    char* data = nullptr;
    // The pointer leads into memory the BIO owns, so the text has to be copied into result before
    // the BIO is freed.
    const long length = BIO_get_mem_data(encrypted, &data);
    // A negative length would turn into a huge size once cast, so it is raised to 0 and gives an
    // empty string.
    std::string result(data, static_cast<std::size_t>(std::max(length, 0L)));
    BIO_free(encrypted);
    return result;
}

// The default argument is evaluated anew at each call, so two clients made without an ID count as
// two client applications. A test that wants to come back as the same application has to pass the
// ID itself.
Client::RemoteClient MakeClient(const Ids::ClientApplicationID& applicationID = Ids::ClientApplicationID::NewID())
{
    return Client::RemoteClient(applicationID, false, Veltrane::Core::Types::IO::ChannelType::Tcp, boost::none,
                                boost::none, 60);
}

// Each test gets its own network namespace, folder and state folder. Members are built in the
// order they stand and destroyed in reverse, so moving one changes what the others can rely on:
// server_ needs the path of root_, and state_ needs server_.
class ServerProgram : public testing::Test {
protected:
    // SIGTERM, and the time it took to end with exit code 0.
    std::chrono::milliseconds Stop()
    {
        const auto start = std::chrono::steady_clock::now();
        const TestSupport::ProcessEnd end = server_.Stop();
        // These are EXPECTs because an ASSERT cannot return from a function with a result. The
        // time is handed back even if the server ended badly, and the child's error text explains
        // the failure.
        EXPECT_TRUE(end.exited) << end.errors;
        EXPECT_EQ(0, end.exitCode) << end.errors;
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }

    // First: before any socket or thread of the test exists.
    const bool privateNetwork_ = TestSupport::EnterPrivateNetwork();
    // Stands before server_, which takes its path, and so is destroyed after server_.
    TestSupport::TempDir root_;
    // Initialised, not started.
    TestSupport::ServerProcess server_{root_.Path(), {}, false};
    // Clients and sockets are locals of the test bodies, so they are gone before this scope ends.
    Pal::InitializationScope platform_;
    const std::string state_ = server_.State();
};

// Takes one session through login, listing and a change on disk, then checks what remains after
// the end: free ports, the report of what the user did, and no password in that report.
TEST_F(ServerProgram, ServesALoginAndStopsCleanlyOnSigterm)
{
    server_.Start();
    {
        Client::RemoteClient client = MakeClient();
        client.Open("127.0.0.1", "admin", Password, boost::none, ClientType::TransferClient);
        EXPECT_EQ(client.IsAdministrator(), true);
        const auto shares = client.GetMountPoints();
        // An ASSERT, because the next line reads the first element and an empty list has none.
        ASSERT_EQ(1u, shares.size());
        EXPECT_EQ("Files", shares[0].GetDisplayName());
        EXPECT_TRUE(client.CreateDirectory("Files", "made by the test"));
        client.Close();
    }
    // Looked up on the disk, so the client's own word for the new directory is not the only
    // evidence.
    EXPECT_TRUE(boost::filesystem::is_directory(server_.Storage() + "/made by the test"));

    EXPECT_LT(Stop(), TestSupport::ServerProcess::StopPatience);
    // The three ports are the control port, the TCP data port and the UDP data port. The UDP probe
    // does not reuse the address, so a socket still bound there shows as taken.
    EXPECT_TRUE(PortIsFree(SOCK_STREAM, 30303));
    EXPECT_TRUE(PortIsFree(SOCK_STREAM, 30304));
    EXPECT_TRUE(PortIsFree(SOCK_DGRAM, 5001));
    const std::string userReport = server_.UserReportLog();
    // The tabs are part of the search text, so whole fields have to match: a user called admin2
    // would not pass for admin.
    EXPECT_NE(std::string::npos, userReport.find("\tlogin\tadmin\t127.0.0.1\t")) << userReport;
    EXPECT_NE(std::string::npos, userReport.find("\tcreate-directory\tadmin\t")) << userReport;
    EXPECT_NE(std::string::npos, server_.ServerLog().find("Server stopped..."));
    EXPECT_EQ(std::string::npos, userReport.find(Password));
}

// Logs in by password, restarts the server, and then logs in with nothing but the connection ID
// from the first run. That works only if the ID outlived the first process in the state folder.
TEST_F(ServerProgram, ARestartKeepsTheServerIdAndTheConnectionId)
{
    // Shared by the clients before and after the restart, since a connection ID is bound to the
    // application it was given to.
    const auto applicationID = Ids::ClientApplicationID::NewID();
    boost::optional<Ids::ServerApplicationID> serverID;
    boost::optional<Ids::ConnectionID> connectionID;
    server_.Start();
    {
        Client::RemoteClient client = MakeClient(applicationID);
        client.Open("127.0.0.1", "admin", Password, boost::none, ClientType::TransferClient);
        serverID = client.GetVeltraneID();
        connectionID = client.GetConnectionID();
        client.Close();
    }
    // Two empty optionals compare equal, so without this check the comparison of server IDs below
    // could pass with nothing in either. The connection ID is also dereferenced further down.
    ASSERT_TRUE(serverID && connectionID);
    Stop();

    server_.Start();
    Client::RemoteClient client = MakeClient(applicationID);
    // The same certificate too: the client pinned the first one.
    client.OpenByConnectionID("127.0.0.1", "admin", *connectionID, boost::none, ClientType::TransferClient);
    EXPECT_EQ(serverID, client.GetVeltraneID());
    client.Close();
    // Only for the client application it was given to.
    Client::RemoteClient other = MakeClient();
    // This client has a fresh application ID and differs from the accepted one in nothing else, so
    // the refusal comes down to that binding.
    EXPECT_ANY_THROW(other.OpenByConnectionID("127.0.0.1", "admin", *connectionID, boost::none,
                                              ClientType::TransferClient));
    Stop();
    // Reads the file as raw text and looks for the ID in the form the client would show it.
    EXPECT_EQ(std::string::npos, TestSupport::ReadFile(state_ + "/connections").find(connectionID->ToString()))
        << "only the digest is stored";
}

// Three users log in four times each, 12 logins in all, while the administrator replaces the whole
// account list eight times. Their own accounts are in every one of those lists, so no login has a
// reason to fail.
TEST_F(ServerProgram, ConcurrentLoginsWhileTheAccountsAreReplaced)
{
    server_.Start();
    Client::RemoteClient admin = MakeClient();
    admin.Open("127.0.0.1", "admin", Password, boost::none, ClientType::TransferClient);
    // The new list starts from the present accounts, as the call below hands over a complete list
    // and the administrator has to stay in it.
    std::vector<UserAccountData> accounts = admin.GetUserAccountData();
    for (const char* name : {"user1", "user2", "user3"})
        accounts.push_back(UserAccountData(name, boost::none, false, false, false, UploadDownloadLimits(), "",
                                           UserAccountData::MakePasswordHash(name, std::string(name) + "-pw")));
    admin.SetUserAccountData(accounts, true);

    // Atomic because the three user threads may count at the same moment.
    std::atomic<int> failures{0};
    std::vector<std::thread> users;
    for (const char* name : {"user1", "user2", "user3"}) {
        // The name is captured by value, as the loop variable is gone before the thread ends; the
        // literal it points to stays. The counter is captured by reference and outlives the
        // threads, which are joined before it is read.
        users.emplace_back([name, &failures] {
            for (int round = 0; round < 4; ++round) {
                // An exception that leaves a thread's function ends the whole test program, so it
                // is turned into a test failure here.
                try {
                    Client::RemoteClient client = MakeClient();
                    client.Open("127.0.0.1", name, std::string(name) + "-pw", boost::none, ClientType::TransferClient);
                    client.GetMountPoints();
                    client.Close();
                } catch (const std::exception& error) {
                    ADD_FAILURE() << name << ": " << error.what();
                    ++failures;
                }
            }
        });
    }
    // A passer-by who comes and goes with each replacement.
    for (int round = 0; round < 8; ++round) {
        // Copied from the base list each round, so visitors do not pile up.
        std::vector<UserAccountData> next = accounts;
        // Rounds 0, 2, 4 and 6 add the visitor and rounds 1, 3, 5 and 7 leave it out. The last
        // round is 7, which is why the final count has to equal the base list again.
        if (round % 2 == 0)
            next.push_back(UserAccountData("visitor", boost::none, false, false, false, UploadDownloadLimits(), "",
                                           UserAccountData::MakePasswordHash("visitor", "v")));
        admin.SetUserAccountData(next, true);
    }
    for (std::thread& user : users)
        user.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(accounts.size(), admin.GetUserAccountData().size());
    admin.Close();
    Stop();
}

// What a hostile peer sends before any login: the server's traces of it
// neither fill the disk nor forge a line of the log, and a name with a NUL
// byte is nobody's name.
TEST_F(ServerProgram, APeersTextNeitherFloodsNorForgesTheLogs)
{
    server_.Start();
    // The answer to a first request, raised as its failure.
    const auto exchange = [](const std::string& request) {
        // A bare TLS stream in place of the client core, so that the test decides each byte of the
        // request.
        Pal::Network::SslStream stream = NetworkTest::ConnectClient(30303);
        stream.Write(request);
        // A connection closed without a reply makes the read throw, and a reply that carries an
        // exception is thrown by ThrowIfException. Both come back as the text of the failure;
        // "answered" is left for a reply without one.
        try {
            Rpc::PackagedResult result(Rpc::ReadEntireXmlMessage(stream));
            Rpc::ThrowIfException(result.GetPayload());
        } catch (const std::exception& failure) {
            return std::string(failure.what());
        }
        return std::string("answered");
    };
    // About a megabyte of text that is not well-formed XML, with a terminal escape near its start.
    // Ten of them make some 10 MB, against the 64 KiB the log and standard error are allowed
    // below.
    const std::string broken =
        "<data version=\"1.0\">\n<request>\x1B[2J<broken " + std::string(1000 * 1024, 'a') + "</data>\n";
    for (int connection = 0; connection < 10; ++connection)
        EXPECT_NE("answered", exchange(broken)) << "closed without an answer";

    Control::AuthenticationRequest login;
    Control::SetNewRequestHeader(login);
    login.softwareVersionText = Rpc::GetProductVersionString();
    login.clientType = ClientType::TransferClient;
    login.clientApplicationID = Ids::ClientApplicationID::NewID();
    login.connectionID = Ids::ConnectionID::NewID();
    // After the line break the name imitates a log line: a time, a tab, the level 3, a tab and a
    // text. Written out raw, it would stand in the log as an entry of its own.
    login.username = "eve\n" + Pal::Time::DateTimeOffset::Now().ToString() + "\t3\tforged line\x1B[2J";
    EXPECT_EQ("Cannot authenticate user.", exchange(Control::WriteAuthenticationRequest(login)));

    // Without a connection ID the request rests on the name and the password.
    login.connectionID.reset();
    login.username = "adminNULBYTEjunk";
    // The right password of admin. If the name were cut at its NUL byte, this login would succeed
    // and the exchange would return "answered".
    login.cleartextPassword = Password;
    // The NUL goes in as the escape %00 in the finished request text; the marker only holds its
    // place while the request is written.
    const std::string withNul =
        Pal::StringUtils::ReplaceAll(Control::WriteAuthenticationRequest(login), "NULBYTE", "%00");
    EXPECT_EQ("Cannot authenticate user.", exchange(withNul));

    const auto start = std::chrono::steady_clock::now();
    // The fixture's own Stop returns just a time; here the child's error output is needed as well.
    const ProcessEnd end = server_.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, TestSupport::ServerProcess::StopPatience);
    const std::string log = server_.ServerLog();
    EXPECT_LT(log.size(), 64u * 1024) << "ten documents of a megabyte each";
    EXPECT_LT(end.errors.size(), 64u * 1024);
    EXPECT_EQ(std::string::npos, end.errors.find('\x1B'));
    EXPECT_EQ(std::string::npos, log.find('\x1B'));
    std::size_t forged = 0;
    for (std::size_t start = 0; start < log.size();) {
        // The last line may lack its line break. find then gives npos, min makes that the end of
        // the log, and the step past it ends the loop.
        const std::size_t lineEnd = std::min(log.find('\n', start), log.size());
        const std::string line = log.substr(start, lineEnd - start);
        if (line.find("forged line") != std::string::npos) {
            ++forged;
            // The forged text has to stand on the same line as the words that introduce it, with
            // the line break shown as the four characters \x0A.
            EXPECT_NE(std::string::npos, line.find("Login of 'eve\\x0A")) << line;
        }
        start = lineEnd + 1;
    }
    // Zero would be wrong too: it would mean that the refused login left no trace, and the check
    // inside the loop would not have run at all.
    EXPECT_EQ(1u, forged) << "one trace, one line";
}

// The server started again in the same process: every port, the UDP data
// port too, is free again as soon as the first run stopped.
TEST_F(ServerProgram, StartsAgainInTheSameProcessAtOnce)
{
    namespace Host = Veltrane::Applications::ServerHost;
    // The fixture's own server is initialised but not started, so its ports are free and this host
    // can use its state folder. The host spans both runs; just the HostedServer is built anew.
    Host::ServerHost host(Host::StateFolder(state_), {});
    for (int run = 0; run < 2; ++run) {
        Host::HostedServer server(host);
        Client::RemoteClient client = MakeClient();
        client.Open("127.0.0.1", "admin", Password, boost::none, ClientType::TransferClient);
        // The client reports an optional, so the host's ID is wrapped to compare like with like.
        // An ID the client did not get counts as a difference.
        EXPECT_EQ(client.GetVeltraneID(), boost::make_optional(host.GetServerID()));
        client.Close();
        EXPECT_NO_THROW(server.Stop()) << "run " << run;
    }
}

// Started again within seconds of a UDP data connection: the last run's
// connections still hold the UDP port, and the new listener takes it all
// the same.
TEST_F(ServerProgram, StartsAgainAtOnceAfterAUdpDataConnection)
{
    namespace Host = Veltrane::Applications::ServerHost;
    Host::ServerHost host(Host::StateFolder(state_), {});
    for (int run = 0; run < 3; ++run) {
        Host::HostedServer server(host);
        // Still connected when the server stops, and closed at the end of the round, as it is
        // declared after the server and so destroyed before it. The next round then listens on the
        // same port with no pause.
        Pal::Network::UdtSocket data;
        EXPECT_NO_THROW(data.Connect("127.0.0.1", 5001, 5)) << "run " << run;
        EXPECT_NO_THROW(server.Stop()) << "run " << run;
    }
}

TEST_F(ServerProgram, TakesTheSessionsPerUserFromItsSettings)
{
    // init wrote the default.
    std::string settings = Pal::IO::File::ReadAllText(state_ + "/settings.conf");
    // The line break is part of the search, so a value that merely begins with 64, such as 640,
    // would not match.
    const std::size_t line = settings.find("sessions_per_user = 64\n");
    ASSERT_NE(std::string::npos, line) << settings;
    // Replaces the 22 characters of "sessions_per_user = 64" and leaves the line break after them,
    // so the next setting stays on its own line.
    settings.replace(line, 22, "sessions_per_user = 1");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the server starts and reads it.
    std::ofstream(state_ + "/settings.conf") << settings;
    server_.Start();
    Client::RemoteClient first = MakeClient();
    first.Open("127.0.0.1", "admin", Password, boost::none, ClientType::TransferClient);
    Client::RemoteClient second = MakeClient();
    // Stays empty if the second login succeeds, and the comparison below then fails.
    std::string failure;
    try {
        second.Open("127.0.0.1", "admin", Password, boost::none, ClientType::TransferClient);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    EXPECT_EQ("Cannot authenticate user.", failure);
    first.Close();
    // The refused client hears the same words as for a wrong name; the real reason stands in the
    // server's log, with the limit from the changed setting.
    EXPECT_NE(std::string::npos,
              server_.ServerLog().find("User admin holds 1 sessions already, the most one user may."))
        << server_.ServerLog();
    Stop();
}

// Occupies one port at a time and expects the start to fail on just that one. The later cases also
// show that the ports before them are free again.
TEST_F(ServerProgram, AStartFailsWithOneLineNamingAPortInUse)
{
    struct Case {
        int type;
        int port;
        std::string error;
    };
    const Case cases[] = {
        {SOCK_STREAM, 30303, "veltrane-server: Cannot listen on the control port 30303"},
        {SOCK_STREAM, 30304, "veltrane-server: Cannot listen on the TCP data port 30304"},
        // Every login announces it: a server without it would fail each UDP transfer.
        {SOCK_DGRAM, 5001, "veltrane-server: Cannot listen on the UDP data port 5001 of 127.0.0.1: "},
    };
    for (const Case& test : cases) {
        // Declared before the child, so the port stays taken until the child is done with.
        const TestSupport::TakenPort taken(test.type, test.port);
        TestSupport::ChildProcess server(TestSupport::ServerProgram(), {"run", state_});
        const ProcessEnd finished = server.Wait(TestSupport::ServerProcess::StartPatience);
        EXPECT_TRUE(finished.exited) << test.error;
        EXPECT_EQ(1, finished.exitCode) << test.error;
        // Position 0 means that the output begins with the text. The UDP case ends in a colon and
        // a space because a reason follows, which the test leaves open.
        EXPECT_EQ(0u, finished.errors.find(test.error)) << finished.errors;
        EXPECT_EQ(1, std::count(finished.errors.begin(), finished.errors.end(), '\n')) << finished.errors;
    }
}

// An address is listened on only where an interface holds it: one that
// none holds (127.0.0.2, which loopback would answer all the same, or
// 192.0.2.1), given on the command line or in the settings, ends the start
// with a line naming it.
TEST_F(ServerProgram, AStartFailsWithOneLineNamingAListenAddressNoInterfaceHolds)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string settingsLine;
        std::string address;
    };
    const Case cases[] = {
        {{"--listen", "127.0.0.2"}, "", "127.0.0.2"},
        {{"--listen", "127.0.0.1", "--listen", "192.0.2.1"}, "", "192.0.2.1"},
        {{}, "listen = 127.0.0.3\n", "127.0.0.3"},
    };
    // Kept in memory so that each case starts from the settings init wrote.
    const std::string settings = Pal::IO::File::ReadAllText(state_ + "/settings.conf");
    for (const Case& test : cases) {
        // Opening the stream empties the file first, so an extra line from one case does not reach
        // the next. For the first two cases the extra text is empty and the settings are as
        // before.
        std::ofstream(state_ + "/settings.conf") << settings << test.settingsLine;
        std::vector<std::string> arguments{"run", state_};
        arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
        TestSupport::ChildProcess server(TestSupport::ServerProgram(), arguments);
        const ProcessEnd finished = server.Wait(TestSupport::ServerProcess::StartPatience);
        EXPECT_TRUE(finished.exited) << test.address;
        EXPECT_EQ(1, finished.exitCode) << test.address;
        EXPECT_EQ(finished.errors,
                  "veltrane-server: Cannot listen on " + test.address + ": no interface holds that address.\n");
    }
}

// An address that an interface of the test's own network holds is listened
// on, and loopback too, and no other address.
TEST_F(ServerProgram, ListensOnTheAddressGivenAndOnLoopback)
{
    TestSupport::AddVethPair("vt0", "vt1", "10.77.0.1/24");
    TestSupport::ChildProcess server(TestSupport::ServerProgram(), {"run", state_, "--listen", "10.77.0.1"});
    // The child is started by hand here, so the test waits for the line that tells how to stop it
    // before the first connection is tried.
    ASSERT_TRUE(server.WaitForError("SIGINT or SIGTERM stops it", TestSupport::ServerProcess::StartPatience))
        << server.Errors();
    for (const char* address : {"10.77.0.1", "127.0.0.1"}) {
        Client::RemoteClient client = MakeClient();
        EXPECT_NO_THROW(client.Open(address, "admin", Password, boost::none, ClientType::TransferClient)) << address;
        client.Close();
    }
    Pal::Network::Socket elsewhere;
    EXPECT_ANY_THROW(elsewhere.Connect("127.0.0.2", 30303, 5));
    server.Signal(SIGTERM);
    const ProcessEnd end = server.Wait(TestSupport::ServerProcess::StopPatience);
    EXPECT_EQ(0, end.exitCode) << end.errors;
}

TEST_F(ServerProgram, AStartFailsWithOneLineNamingTheFileItCannotUse)
{
    struct Case {
        std::string file;
        std::string text; // empty: the file is removed
        std::string error;
    };
    // The array is filled before the loop runs, so the encrypted key is made from the intact key
    // file and not from one an earlier case has damaged.
    const Case cases[] = {
        {"veltrane.key", "", "Cannot read the private key in " + state_ + "/veltrane.key: "},
        {"veltrane.key", "not a key\n", "No PEM RSA private key in " + state_ + "/veltrane.key"},
        // Refused as the TLS layer refuses it, without asking for the passphrase.
        {"veltrane.key", EncryptedKeyPem(TestSupport::ReadFile(state_ + "/veltrane.key")),
         "No PEM RSA private key in " + state_ + "/veltrane.key"},
        {"veltrane.crt", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",
         "No PEM certificate in " + state_ + "/veltrane.crt"},
        {"settings.conf", "storage = /srv\nport = 1\n", "Unknown setting 'port' in " + state_ + "/settings.conf line 2"},
        {"users.xml", "<data", "Cannot read the accounts in " + state_ + "/users.xml: "},
        {"connections", "# digests\nnot a record\n", "Line 2 of " + state_ + "/connections is no connection ID record"},
        {"veltrane-server.applicationID", "", "The server ID is missing or damaged in " + state_},
    };
    for (const Case& test : cases) {
        const std::string path = state_ + "/" + test.file;
        // A file such as connections may not exist yet. What was there is put back after the run
        // and what was not is removed, so each start meets a single bad file.
        const bool existed = boost::filesystem::exists(path);
        const std::string before = existed ? TestSupport::ReadFile(path) : std::string();
        if (test.text.empty())
            boost::filesystem::remove(path);
        else
            TestSupport::WriteFile(path, test.text);
        const ProcessEnd finished = RunServerProgram({"run", state_});
        EXPECT_EQ(1, finished.exitCode) << test.file;
        EXPECT_EQ(0u, finished.errors.find("veltrane-server: ")) << finished.errors;
        // Searched for anywhere, as the program's name comes first and some messages go on with a
        // reason. Exactly one line break rules out a second line of errors.
        EXPECT_NE(std::string::npos, finished.errors.find(test.error)) << finished.errors;
        EXPECT_EQ(1, std::count(finished.errors.begin(), finished.errors.end(), '\n')) << finished.errors;
        if (existed)
            TestSupport::WriteFile(path, before);
        else
            boost::filesystem::remove(path);
    }
}

TEST_F(ServerProgram, RefusesToInitialiseAnExistingStateFolder)
{
    // Compared again at the end, to show that the refused runs left the accounts as they were.
    const std::string before = TestSupport::ReadFile(state_ + "/users.xml");
    // Without a password file too: refused before the password is asked for.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"init", state_, "--password-file", root_ / "admin-password"}, {"init", state_}}) {
        const ProcessEnd again = RunServerProgram(arguments);
        EXPECT_EQ(1, again.exitCode);
        // Equality leaves no room for a password prompt or a complaint about one in the error
        // output, so the existing folder is what ended both runs.
        EXPECT_EQ("veltrane-server: State folder already exists: " + state_ + "\n", again.errors);
    }
    EXPECT_EQ(before, TestSupport::ReadFile(state_ + "/users.xml"));
}

TEST_F(ServerProgram, WritesSecretsForTheOwnerOnly)
{
    // Compared for equality, mode 0600 for the files and 0700 for the folder, so one extra bit for
    // the group or others fails the test.
    for (const char* name : {"users.xml", "veltrane.key"})
        EXPECT_EQ(boost::filesystem::owner_read | boost::filesystem::owner_write,
                  boost::filesystem::status(state_ + "/" + name).permissions())
            << name;
    EXPECT_EQ(boost::filesystem::owner_all, boost::filesystem::status(state_).permissions());
    EXPECT_EQ(std::string::npos, TestSupport::ReadFile(state_ + "/users.xml").find(Password));
}

TEST_F(ServerProgram, ShareAddsOnlyFoldersInsideTheStorageFolder)
{
    boost::filesystem::create_directories(state_ + "/storage/media");
    boost::filesystem::create_directories(root_ / "elsewhere");
    struct Case {
        std::string name;
        std::string folder;
        int exitCode;
        std::string error;
    };
    const Case cases[] = {
        {"Media", state_ + "/storage/media", 0, ""},
        {"media", state_ + "/storage/media", 0, ""}, // the same share, found without regard to case
        {"Outside", root_ / "elsewhere", 1, "is no folder inside"},
        {"Missing", state_ + "/storage/missing", 1, "Share folder not found: "},
    };
    for (const Case& test : cases) {
        const ProcessEnd finished = RunServerProgram({"share", state_, test.name, test.folder});
        EXPECT_EQ(test.exitCode, finished.exitCode) << test.name << ": " << finished.errors;
        // An empty error text is found at position 0 of whatever was written, so for the two
        // successful cases the exit code alone decides.
        EXPECT_NE(std::string::npos, finished.errors.find(test.error)) << test.name << ": " << finished.errors;
    }
    const auto shares = Veltrane::Applications::ServerHost::ReadShares(state_ + "/shares.xml");
    // One is the share that init made; the other is the share both successful cases named. The
    // second case did not add an entry but left its own spelling, media, as the display name.
    ASSERT_EQ(2u, shares.size());
    EXPECT_EQ("media", shares[1].GetDisplayName());

    // A share whose folder went is kept, and blocks no other.
    boost::filesystem::remove_all(state_ + "/storage/media");
    boost::filesystem::create_directories(state_ + "/storage/music");
    const ProcessEnd added = RunServerProgram({"share", state_, "Music", state_ + "/storage/music"});
    EXPECT_EQ(0, added.exitCode) << added.errors;
    // The share from init, media without its folder, and Music.
    EXPECT_EQ(3u, Veltrane::Applications::ServerHost::ReadShares(state_ + "/shares.xml").size());
}

// Needs no initialised server, so it does without the fixture and runs the program on an empty
// temporary folder.
TEST(ServerProgramCommandLine, FailsWithAMessageForBadCommandLinesAndMissingStateFolders)
{
    TestSupport::TempDir root;
    TestSupport::WriteFile(root / "password", "the password\n");
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    const Case cases[] = {
        {{}, "veltrane-server: No command given\nUsage:"},
        {{"serve", "x"}, "veltrane-server: Unknown command: serve\nUsage:"},
        {{"run", root / "none"}, "veltrane-server: State folder not found: " + root / "none" + "\n"},
        {{"share", root / "none", "A", root.Path()}, "veltrane-server: State folder not found: "},
        // No terminal to type the password on.
        {{"init", root / "new"},
         "veltrane-server: Cannot ask for the password of admin (Unable to open TTY input.); give it with "
         "--password-file\n"},
        {{"init", root / "new", "--password-file", root / "missing"},
         "veltrane-server: Cannot read the password file " + root / "missing" + ": "},
        // A name no login would take.
        {{"init", root / "new", "--admin", "ad\x01min", "--password-file", root / "password"},
         "veltrane-server: Invalid account 'ad\\x01min': a user name may not hold a control byte\n"},
    };
    for (const Case& test : cases) {
        const ProcessEnd finished = RunServerProgram(test.arguments);
        EXPECT_EQ(1, finished.exitCode) << finished.errors;
        // Matches the beginning, so that a usage text or a reason from the system may follow the
        // part that is fixed.
        EXPECT_EQ(0u, finished.errors.find(test.error)) << finished.errors;
    }
    // Covers the three init cases together: no terminal, an unreadable password file and a name
    // with a control byte. Each has to fail before the state folder is created.
    EXPECT_FALSE(boost::filesystem::exists(root / "new")) << "nothing made without a password or with a bad name";
    // Help that was asked for is a success and goes to standard output, while the usage text after
    // a bad command line goes to standard error with exit code 1.
    const ProcessEnd help = RunServerProgram({"--help"});
    EXPECT_EQ(0, help.exitCode);
    EXPECT_EQ(0u, help.output.find("Usage:\n  veltrane-server init STATE")) << help.output;
}

} // namespace
} // namespace ServerHostTest
