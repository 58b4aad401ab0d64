#include "core/common/rpc/secure_channel.h"

#include "pal/network/network_test_support.h"
#include "support/tls_test_support.h"
#include "pal/network/socket.h"
#include "support/failure_text.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Veltrane::Core::Common::Rpc;
using NetworkTest::ServerCertificate;

// The text of the failure, when it is a stream failure as every set-up
// failure must be.
template <typename Action>
std::string StreamFailureOf(Action&& action)
{
    return TestSupport::FailureOfKind<Pal::Network::SslStreamException>("stream failure", action);
}

// Pins of first use go to a folder of the test's own.
class SecureChannel : public testing::Test {
protected:
    TestSupport::TempDir folder_;
    TestSupport::ScopedEnvironment dataHome_{"XDG_DATA_HOME", folder_.Path()};
};

TEST_F(SecureChannel, ClientArgumentsAreCheckedBeforeAnySocket)
{
    EXPECT_EQ(StreamFailureOf([] { ConnectClientSslStream("", 30303, 60000); }), "Must specify a hostname.");
    EXPECT_EQ(StreamFailureOf([] { ConnectClientSslStream("localhost", 0, 60000); }),
              "Port value cannot be negative.");
    EXPECT_EQ(StreamFailureOf([] { ConnectClientSslStream("localhost", -1, 60000); }),
              "Port value cannot be negative.");
}

TEST_F(SecureChannel, ARefusedConnectIsAStreamFailure)
{
    const std::string failure =
        StreamFailureOf([] { ConnectClientSslStream("127.0.0.1", NetworkTest::FreePort(), 60000); });
    EXPECT_NE(failure, "<no failure>");
    EXPECT_EQ(failure.rfind("not a stream failure", 0), std::string::npos) << failure;
}

TEST_F(SecureChannel, ClientAndServerTalkAndTheClientKeepsItsReceiveTimeout)
{
    for (const auto* key : {&ServerCertificate().pkcs1KeyPem, &ServerCertificate().pkcs8KeyPem}) {
        auto listener = NetworkTest::ListenOnLoopback();
        NetworkTest::ServerThread server(
            listener,
            [key](Pal::Network::Socket&& socket) {
                return OpenServerSslStreamFromPem(std::move(socket), ServerCertificate().certificatePem, *key,
                                                  5000);
            },
            [](Pal::Network::SslStream& stream) {
                stream.Write("hello");
                // Then nothing, until the client has given up waiting and
                // gone.
                try {
                    stream.Read();
                } catch (const Pal::Network::SslStreamException&) {
                }
            });
        {
            auto client = ConnectClientSslStream("127.0.0.1", listener.GetLocalEndpoint().GetPort(), 300);
            EXPECT_EQ(client.Read(), "hello");
            EXPECT_EQ(StreamFailureOf([&] { client.Read(); }), "SSL Read failure.");
        }
        EXPECT_EQ(server.Join(), "");
    }
}

// A trust store that loads only when the test lets it: a named pipe as the
// certificate bundle, which the test opens for writing once the client reads
// it, and closes to let the load end.
class SlowTrustStore {
public:
    explicit SlowTrustStore(const std::string& path) : path_(path)
    {
        if (::mkfifo(path.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo " + path);
    }
    ~SlowTrustStore() { Release(); }
    SlowTrustStore(const SlowTrustStore&) = delete;
    SlowTrustStore& operator=(const SlowTrustStore&) = delete;

    // Whether a client began to read it within the time; it then waits
    // until Release.
    bool WaitUntilRead(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (writer_ < 0 && std::chrono::steady_clock::now() < deadline) {
            writer_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer_ < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return writer_ >= 0;
    }
    // An empty bundle: the load ends, trusting nothing.
    void Release()
    {
        if (writer_ >= 0)
            ::close(writer_);
        writer_ = -1;
    }

private:
    std::string path_;
    int writer_ = -1;
};

// The client's connection must not sit on the server, unidentified, while
// the client loads its trust store: the server keeps few places for such
// connections. A server pinned already is accepted without the trust store.
TEST_F(SecureChannel, TheClientLoadsItsTrustStoreBeforeItConnectsAndNotAtAllForAPinnedServer)
{
    SlowTrustStore bundle(folder_ / "bundle.pem");
    const TestSupport::ScopedEnvironment trustStore("SSL_CERT_FILE", folder_ / "bundle.pem");
    auto listener = NetworkTest::ListenOnLoopback();
    const int port = listener.GetLocalEndpoint().GetPort();
    const auto connectAndSend = [port] {
        return std::async(std::launch::async, [port]() -> std::string {
            try {
                auto client = ConnectClientSslStream("127.0.0.1", port, 5000);
                client.Write("ping");
                return "";
            } catch (const std::exception& e) {
                return e.what();
            }
        });
    };
    const auto serveOne = [&listener] {
        return std::make_unique<NetworkTest::ServerThread>(listener, NetworkTest::PemServer(),
                                                           [](Pal::Network::SslStream& stream) {
                                                               EXPECT_EQ(stream.Read(), "ping");
                                                           });
    };

    // First use: the client reads the trust store, and only then connects.
    {
        auto client = connectAndSend();
        const bool read = bundle.WaitUntilRead(std::chrono::seconds(5));
        EXPECT_TRUE(read) << "the client never read its trust store before it connected";
        EXPECT_FALSE(listener.Poll(0, 0)) << "the client connected while it loaded its trust store";
        const auto server = serveOne();
        bundle.Release();
        EXPECT_EQ(client.get(), "");
        EXPECT_EQ(server->Join(), "");
    }
    // Pinned now: the client connects while the trust store stays unread.
    {
        const auto server = serveOne();
        auto client = connectAndSend();
        const bool done = client.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        EXPECT_TRUE(done) << "the client waited on its trust store for a pinned server";
        if (!done && bundle.WaitUntilRead(std::chrono::seconds(1)))
            bundle.Release();
        EXPECT_EQ(client.get(), "");
        EXPECT_EQ(server->Join(), "");
    }
}

TEST_F(SecureChannel, ServerFromFiles)
{
    TestSupport::TempDir files;
    const std::string certificate = files / "veltrane.crt";
    const std::string key = files / "veltrane.key";
    TestSupport::WriteFile(certificate, ServerCertificate().certificatePem);
    TestSupport::WriteFile(key, ServerCertificate().pkcs1KeyPem);

    auto listener = NetworkTest::ListenOnLoopback();
    NetworkTest::ServerThread server(
        listener,
        [&](Pal::Network::Socket&& socket) {
            return OpenServerSslStreamFromFiles(std::move(socket), certificate, key, 5000);
        },
        [](Pal::Network::SslStream& stream) { EXPECT_EQ(stream.Read(), "ping"); });
    {
        auto client = ConnectClientSslStream("127.0.0.1", listener.GetLocalEndpoint().GetPort(), 5000);
        client.Write("ping");
    }
    EXPECT_EQ(server.Join(), "");
}

TEST_F(SecureChannel, ServerChecksItsFilesAndTextsFirst)
{
    TestSupport::TempDir files;
    const std::string certificate = files / "veltrane.crt";
    TestSupport::WriteFile(certificate, ServerCertificate().certificatePem);
    const std::string& pem = ServerCertificate().certificatePem;
    const std::string& key = ServerCertificate().pkcs1KeyPem;
    const std::string noEnd = pem.substr(0, pem.find("-----END"));
    // The end line must be the very last text, without the line feed that
    // usually follows it.
    std::string noBegin = pem.substr(pem.find('\n') + 1);
    noBegin.erase(noBegin.find_last_not_of('\n') + 1);
    const std::string noMarkers = noBegin.substr(0, noBegin.find("-----END"));

    struct Case {
        const char* name;
        std::function<void(Pal::Network::Socket&&)> open;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"certificate path is a folder",
         [&](Pal::Network::Socket&& s) { OpenServerSslStreamFromFiles(std::move(s), files.Path(), certificate, 1); },
         "Invalid certificate file path."},
        {"key file missing",
         [&](Pal::Network::Socket&& s) { OpenServerSslStreamFromFiles(std::move(s), certificate, files / "x", 1); },
         "Invalid key file path."},
        {"empty certificate", [&](Pal::Network::Socket&& s) { OpenServerSslStreamFromPem(std::move(s), "", key, 1); },
         "Invalid certificate string."},
        {"certificate without markers",
         [&](Pal::Network::Socket&& s) { OpenServerSslStreamFromPem(std::move(s), noMarkers, key, 1); },
         "Invalid certificate string."},
        {"empty key", [&](Pal::Network::Socket&& s) { OpenServerSslStreamFromPem(std::move(s), pem, "", 1); },
         "Invalid key string."},
        {"certificate as key", [&](Pal::Network::Socket&& s) { OpenServerSslStreamFromPem(std::move(s), pem, pem, 1); },
         "Invalid key string."},
    };
    for (const auto& c : cases) {
        Pal::Network::Socket unopened;
        EXPECT_EQ(StreamFailureOf([&] { c.open(std::move(unopened)); }), c.failure) << c.name;
    }

    // One of the two lines is enough for the first filter; the text then
    // fails where it is read, still as a stream failure.
    for (const auto& partial : {noEnd, noBegin}) {
        auto pair = NetworkTest::ConnectOverLoopback();
        const std::string failure =
            StreamFailureOf([&] { OpenServerSslStreamFromPem(std::move(pair.server), partial, key, 1000); });
        EXPECT_NE(failure, "Invalid certificate string.");
        EXPECT_NE(failure, "<no failure>");
        EXPECT_EQ(failure.rfind("not a stream failure", 0), std::string::npos) << failure;
    }
}

TEST_F(SecureChannel, OnlyTcpSocketsCarryTheChannel)
{
    const auto& pem = ServerCertificate().certificatePem;
    const auto& key = ServerCertificate().pkcs1KeyPem;
    Pal::Network::Socket udp;
    udp.SetProtocol(Pal::Network::SocketProtocol::Udp);
    EXPECT_EQ(StreamFailureOf([&] { PrepareTcpSocketForSsl(udp); }), "not a stream failure: Must supply a TCP socket.");
    EXPECT_EQ(StreamFailureOf([&] { OpenServerSslStreamFromPem(std::move(udp), pem, key, 1); }),
              "Must supply a TCP socket.");
    Pal::Network::Socket other;
    other.SetProtocol(Pal::Network::SocketProtocol::Udp);
    EXPECT_EQ(StreamFailureOf([&] { OpenServerSslStreamFromFiles(std::move(other), "a", "b", 1); }),
              "Must supply a TCP socket.");
}

} // namespace
