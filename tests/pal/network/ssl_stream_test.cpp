/*
 * Runs SslStream clients against TLS servers in the same process. The fixture owns the listener, a
 * ServerThread accepts on it and hands the stream to the given function, and Join returns an empty
 * text when that side met no failure. Promises order the two threads where timing matters, and
 * they must be fulfilled before Join. The later tests follow the client's decision about a
 * certificate: the trust store is asked first, and a server it does not vouch for is pinned on
 * first use and refused if its certificate changes.
 */
#include "pal/network/ssl_stream.h"

#include "pal/network/known_servers.h"
#include "pal/network/socket.h"

#include "network_test_support.h"
#include "support/failure_text.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/trace_capture.h"
#include "support/tls_test_support.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <boost/filesystem/operations.hpp>
#include <boost/optional/optional_io.hpp>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <future>
#include <thread>

namespace {

using namespace Pal::Network;
using NetworkTest::ConnectClient;
using NetworkTest::ListenOnLoopback;
using NetworkTest::PemServer;
using NetworkTest::ServerCertificate;
using NetworkTest::ServerThread;

// Every test keeps its pinned servers in a folder of its own.
class SslStreamTest : public ::testing::Test {
protected:
    // The environment variable takes its value from folder_, so folder_ has to be declared, and
    // thereby constructed, before dataHome_.
    SslStreamTest()
        : dataHome_("XDG_DATA_HOME", folder_.Path())
    {
    }

    // The path repeats where the client puts its pins below XDG_DATA_HOME; the two have to change
    // together.
    std::string KnownServersFile() const { return folder_ / "Qov/Veltrane/known_servers"; }

    TestSupport::TempDir folder_;
    TestSupport::ScopedEnvironment dataHome_;
    // The listener must be declared before port_, which is read from it. Several servers of one
    // test can follow each other on this port.
    Socket listener_ = ListenOnLoopback();
    int port_ = listener_.GetLocalEndpoint().GetPort();
};

// The message and whether the failure was an SslStreamException.
template <typename Call>
std::pair<std::string, bool> FailureWithKind(Call call)
{
    // The handler for SslStreamException has to stand first; behind the general one it would not
    // be reached for an exception that is also a std::exception.
    try {
        call();
    } catch (const SslStreamException& e) {
        return {e.what(), true};
    } catch (const std::exception& e) {
        return {e.what(), false};
    }
    // This text differs from the expected messages, so a call that wrongly succeeds fails the
    // comparison.
    return {"<no exception>", false};
}

TEST_F(SslStreamTest, CarriesTextBothWays)
{
    ServerThread server(listener_, PemServer(), [](SslStream& stream) {
        std::string received;
        // The server takes in all 40000 bytes before it answers. The client can thus finish its
        // whole write before it starts to read, and neither side waits for the other.
        while (received.size() < 40000)
            received += stream.Read();
        stream.Write(received);
    });
    SslStream client = ConnectClient(port_);
    EXPECT_TRUE(client.IsConnected());
    // The endpoints are optional, so this must hold before the next line dereferences one.
    ASSERT_TRUE(client.GetRemoteEndpoint());
    EXPECT_EQ(client.GetRemoteEndpoint()->ToString(), "127.0.0.1:" + std::to_string(port_));
    EXPECT_EQ(client.GetLocalEndpoint()->GetHost(), "127.0.0.1");

    std::string sent(40000, ' ');
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>('a' + i % 26);
    client.Write(sent);
    std::string echoed;
    while (echoed.size() < sent.size()) {
        const std::string piece = client.Read();
        // An empty piece would mean the stream ended, and the loop would then never reach the full
        // size.
        ASSERT_FALSE(piece.empty());
        // A TLS record carries at most 16384 bytes of data, and one Read returns no more than
        // that.
        EXPECT_LE(piece.size(), 16384u);
        echoed += piece;
    }
    EXPECT_EQ(echoed, sent);
    client.Shutdown();
    EXPECT_EQ(server.Join(), "");
}

TEST_F(SslStreamTest, TextWritesGoInRecordSizedPieces)
{
    std::promise<std::vector<std::size_t>> sizes;
    ServerThread server(listener_, PemServer(), [&sizes](SslStream& stream) {
        std::vector<std::size_t> reads;
        std::size_t total = 0;
        // The buffer is larger than a record, and OpenSSL hands out data from one record per read,
        // so each count shows how the sender cut the text.
        char buffer[20000];
        while (total < 40000) {
            const int count = stream.Read(buffer, sizeof(buffer));
            // Leaving the loop still fulfils the promise below, so the client's wait for the sizes
            // ends even if the data stops early.
            if (count <= 0)
                break;
            reads.push_back(static_cast<std::size_t>(count));
            total += static_cast<std::size_t>(count);
        }
        sizes.set_value(reads);
    });
    SslStream client = ConnectClient(port_);
    client.Write(std::string(40000, 'x'));
    // The 40000 bytes are cut into two full records of 16384 and the remaining 7232.
    EXPECT_EQ(sizes.get_future().get(), (std::vector<std::size_t>{16384, 16384, 7232}));
    client.Shutdown();
    EXPECT_EQ(server.Join(), "");
}

TEST_F(SslStreamTest, ArgumentChecksOfReadAndWrite)
{
    ServerThread server(listener_, PemServer(), [](SslStream& stream) { stream.Read(); });
    SslStream client = ConnectClient(port_);
    std::string big(16385, 'b');
    char buffer[8];
    // 16385 is one byte over the limit. This call with a pointer is refused, whereas the overload
    // for strings splits its text.
    EXPECT_EQ(FailureWithKind([&] { client.Write(big.data(), 16385); }),
              std::make_pair(std::string("Cannot write more than 16K per call."), true));
    EXPECT_EQ(FailureWithKind([&] { client.Write(big.data(), -1); }).first, "Data length cannot be negative.");
    EXPECT_EQ(FailureWithKind([&] { client.Write(nullptr, 1); }).first, "Null pointer.");
    EXPECT_EQ(FailureWithKind([&] { client.Read(nullptr, 8); }).first, "Null pointer.");
    EXPECT_EQ(FailureWithKind([&] { client.Read(buffer, 0); }).first, "Buffer size cannot be less than or equal to zero.");
    // The refused calls have left the stream usable: exactly 16384 bytes still go through, and a
    // length of 0 is accepted.
    client.Write(big.data(), 16384);
    client.Write(big.data(), 0);
    client.Shutdown();
    EXPECT_EQ(server.Join(), "");
}

TEST_F(SslStreamTest, ReadAfterThePeerClosedIsEmpty)
{
    ServerThread server(listener_, PemServer(), [](SslStream& stream) {
        stream.Write(std::string("bye"));
        stream.Shutdown();
        // Shutdown takes effect on the caller's own side at once, so the stream has no endpoints
        // any more and a further Read throws.
        EXPECT_FALSE(stream.IsConnected());
        EXPECT_FALSE(stream.GetRemoteEndpoint());
        EXPECT_EQ(FailureWithKind([&] { stream.Read(); }), std::make_pair(std::string("Not currently connected."), true));
    });
    SslStream client = ConnectClient(port_);
    EXPECT_EQ(client.Read(), "bye");
    // The end of the stream is an empty text and not an exception. The client still counts as
    // connected here and needs its own Shutdown, which may be repeated.
    EXPECT_EQ(client.Read(), "");
    client.Shutdown();
    client.Shutdown();
    EXPECT_EQ(server.Join(), "");
}

TEST_F(SslStreamTest, UnconnectedAndMovedFromStreamsRefuseTransfers)
{
    SslStream unconnected;
    SslStream source;
    // The moved-to stream took over nothing but an unconnected state, so all three must behave
    // alike.
    SslStream target(std::move(source));
    for (SslStream* stream : {&unconnected, &source, &target}) {
        EXPECT_FALSE(stream->IsConnected());
        EXPECT_FALSE(stream->GetLocalEndpoint());
        EXPECT_FALSE(stream->GetRemoteEndpoint());
        EXPECT_EQ(FailureWithKind([&] { stream->Read(); }), std::make_pair(std::string("Not currently connected."), true));
        EXPECT_EQ(FailureWithKind([&] { stream->Write("x", 1); }).first, "Not currently connected.");
        EXPECT_EQ(FailureWithKind([&] { stream->Poll(0, 0); }).first, "Underlying socket is not currently valid.");
        // An empty text returns before the connection is checked, unlike the one byte above.
        // Shutdown and Interrupt likewise accept a stream without a connection.
        stream->Write(std::string());
        stream->Shutdown();
        stream->Interrupt();
    }
}

TEST_F(SslStreamTest, MoveAssignmentClosesTheStreamItHeld)
{
    ServerThread first(listener_, PemServer(), [](SslStream& stream) { EXPECT_EQ(stream.Read(), ""); });
    SslStream held = ConnectClient(port_);
    // Both servers accept on the same listener. The first has already taken its connection, since
    // ConnectClient returned after the handshake, so the next client can only reach the second.
    ServerThread second(listener_, PemServer(), [](SslStream& stream) { EXPECT_EQ(stream.Read(), "second"); });
    // The assignment has to close the connection to the first server, whose Read waits for that
    // end. If it stayed open, the Join below would not return.
    held = ConnectClient(port_);
    EXPECT_EQ(first.Join(), "");
    held.Write(std::string("second"));
    held.Shutdown();
    EXPECT_EQ(second.Join(), "");
}

TEST_F(SslStreamTest, ServerAcceptsRsaKeysInBothForms)
{
    const auto& certificate = ServerCertificate();
    // The same RSA key is offered once as PKCS#1 and once as PKCS#8, which have different PEM
    // headers and encodings.
    for (const std::string* key : {&certificate.pkcs1KeyPem, &certificate.pkcs8KeyPem}) {
        ServerThread server(
            listener_,
            [key, &certificate](Socket&& socket) {
                // With plain strings the overload for PEM text is chosen; the test with files
                // passes boost paths to reach the other one.
                return SslStream::AcceptServer(std::move(socket), certificate.certificatePem, *key);
            },
            [](SslStream& stream) { stream.Write(std::string("ok")); });
        SslStream client = ConnectClient(port_);
        EXPECT_EQ(client.Read(), "ok");
        client.Shutdown();
        EXPECT_EQ(server.Join(), "");
    }
}

TEST_F(SslStreamTest, ServerFromPemTextRefusesBadMaterialAndKeepsTheSocket)
{
    const auto& certificate = ServerCertificate();
    struct Case {
        std::string certificatePem;
        std::string keyPem;
        std::string message;
        bool streamException;
    };
    // The EC key is valid PEM but not RSA and gets the same message as a text without a key. Only
    // the last case, a readable key belonging to another certificate, is an SslStreamException.
    const Case cases[] = {
        {"not a certificate", certificate.pkcs8KeyPem, "PEM_read_bio_X509 failed.", false},
        {certificate.certificatePem, "not a key", "Failed to create key bio.", false},
        {certificate.certificatePem, NetworkTest::EcKeyPem(), "Failed to create key bio.", false},
        {certificate.certificatePem, NetworkTest::OtherServerCertificate().pkcs1KeyPem,
         "Private key does not match the public certificate\n", true},
    };
    for (const Case& c : cases) {
        Socket client = NetworkTest::ConnectedClientSocket(port_);
        Socket accepted = listener_.Accept(5);
        // std::move only offers the socket. AcceptServer may take it over once certificate and key
        // have been accepted, which does not happen in these cases.
        EXPECT_EQ(FailureWithKind([&] { SslStream::AcceptServer(std::move(accepted), c.certificatePem, c.keyPem); }),
                  std::make_pair(c.message, c.streamException));
        // Nothing was sent, and the caller still holds the socket.
        EXPECT_TRUE(accepted.IsValid());
        EXPECT_TRUE(accepted.IsConnected());
        // A close would make the client readable just as data would, so false rules out both.
        EXPECT_FALSE(client.Poll(0, 0));
    }
}

TEST_F(SslStreamTest, ServerFromFiles)
{
    const auto& certificate = ServerCertificate();
    const std::string certificateFile = folder_ / "veltrane.crt";
    const std::string pkcs1File = folder_ / "pkcs1.key";
    const std::string pkcs8File = folder_ / "pkcs8.key";
    const std::string ecFile = folder_ / "ec.key";
    TestSupport::WriteFile(certificateFile, certificate.certificatePem);
    TestSupport::WriteFile(pkcs1File, certificate.pkcs1KeyPem);
    TestSupport::WriteFile(pkcs8File, certificate.pkcs8KeyPem);
    TestSupport::WriteFile(ecFile, NetworkTest::EcKeyPem());

    for (const std::string& keyFile : {pkcs1File, pkcs8File}) {
        ServerThread server(
            listener_,
            [&](Socket&& socket) {
                // The explicit paths select the overload that reads files; given strings, it would
                // take the file names for PEM text.
                return SslStream::AcceptServer(std::move(socket), boost::filesystem::path(certificateFile),
                                               boost::filesystem::path(keyFile));
            },
            [](SslStream& stream) { stream.Write(std::string("files")); });
        SslStream client = ConnectClient(port_);
        EXPECT_EQ(client.Read(), "files");
        client.Shutdown();
        EXPECT_EQ(server.Join(), "");
    }

    struct Case {
        std::string certificatePath;
        std::string keyPath;
        std::string message;
    };
    // The last three cases name files that exist but hold the wrong thing: a key in place of the
    // certificate, an EC key, and a certificate in place of the key. Here every failure is an
    // SslStreamException, unlike with PEM text.
    const Case cases[] = {
        {folder_ / "missing.crt", pkcs8File, "Server SSL certificate path invalid."},
        {certificateFile, folder_ / "missing.key", "Private key path invalid."},
        {pkcs8File, pkcs8File, "Could establish server SSL certificate."},
        {certificateFile, ecFile, "Could establish the SSL private key."},
        {certificateFile, certificateFile, "Could establish the SSL private key."},
    };
    for (const Case& c : cases) {
        Socket client = NetworkTest::ConnectedClientSocket(port_);
        Socket accepted = listener_.Accept(5);
        EXPECT_EQ(FailureWithKind([&] {
                      SslStream::AcceptServer(std::move(accepted), boost::filesystem::path(c.certificatePath),
                                              boost::filesystem::path(c.keyPath));
                  }),
                  std::make_pair(c.message, true));
        EXPECT_TRUE(accepted.IsConnected());
    }
}

TEST_F(SslStreamTest, ClientRefusesServerThatDoesNotSpeakTls)
{
    std::thread server([this] {
        Socket accepted = listener_.Accept(5);
        char buffer[512];
        // Waiting for the client's first handshake bytes makes sure that the reply comes while the
        // client is expecting a TLS record. The reply is 28 bytes long, counting both line ends.
        accepted.Read(buffer, sizeof(buffer));
        accepted.WriteFully("HTTP/1.0 400 Bad Request\r\n\r\n", 28);
    });
    Socket socket = NetworkTest::ConnectedClientSocket(port_);
    EXPECT_EQ(FailureWithKind([&] { SslStream::ConnectClient(std::move(socket), "", ""); }),
              std::make_pair(std::string("Cannot connect SSL client to remote server."), true));
    // A failed handshake leaves the socket with the caller, who decides whether to close it.
    EXPECT_TRUE(socket.IsValid());
    server.join();
}

TEST_F(SslStreamTest, ReceiveTimeOutFailsTheRead)
{
    std::promise<void> done;
    // The server stays silent but keeps the connection open until done is set. If it left earlier,
    // the client would see the end of the stream instead of a timeout.
    ServerThread server(listener_, PemServer(), [&done](SslStream&) { done.get_future().wait(); });
    SslStream client = Pal::Network::SslStream::ConnectClient(NetworkTest::ConnectedClientSocket(port_, "127.0.0.1", 200),
                                                              "", "");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FailureWithKind([&] { client.Read(); }), std::make_pair(std::string("SSL Read failure."), true));
    // The lower bound leaves 50 ms of room below the 200 ms receive timeout of the socket.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    // A timeout fails the one read but does not end the connection.
    EXPECT_TRUE(client.IsConnected());
    // This has to come before Join, as the server's function is still waiting for it.
    done.set_value();
    client.Shutdown();
    EXPECT_EQ(server.Join(), "");
}

TEST_F(SslStreamTest, InterruptWakesABlockedReader)
{
    std::promise<void> done;
    ServerThread server(listener_, PemServer(), [&done](SslStream&) { done.get_future().wait(); });
    SslStream client = Pal::Network::SslStream::ConnectClient(
        NetworkTest::ConnectedClientSocket(port_, "127.0.0.1", 0), "", "");
    // The read runs on a thread of its own so that this one is free to interrupt it.
    auto reader = std::async(std::launch::async, [&client] { return client.Read(); });
    // Still waiting after 100 ms shows that the reader is really blocked and that it is Interrupt
    // that ends the read.
    EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    client.Interrupt();
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // The interrupted reader gets an empty text, the same as at the end of a stream, and no
    // exception.
    EXPECT_EQ(reader.get(), "");
    // The message is not the one about a missing connection: after Interrupt the stream is
    // unusable for transfers but counts as connected until Shutdown.
    EXPECT_EQ(FailureWithKind([&] { client.Write(std::string("late")); }).first, "SSL write error.");
    client.Shutdown();
    EXPECT_FALSE(client.IsConnected());
    done.set_value();
    EXPECT_EQ(server.Join(), "");
}

TEST_F(SslStreamTest, PollSeesTheSocket)
{
    std::promise<void> written;
    ServerThread server(listener_, PemServer(), [&written](SslStream& stream) {
        stream.Write(std::string("data"));
        written.set_value();
        // This read keeps the server's side open until the client shuts down.
        stream.Read();
    });
    SslStream client = ConnectClient(port_);
    // Waiting for the promise makes sure the server has written before the client polls.
    written.get_future().wait();
    EXPECT_TRUE(client.Poll(5000, 0));
    EXPECT_TRUE(client.Poll(0, 1));
    // rfind with position 0 can match only at the start, so this checks the beginning of the
    // message and leaves out the rest, which depends on the socket.
    EXPECT_EQ(TestSupport::FailureOf([&] { client.Poll(0, 7); }).rfind("Poll socket '", 0), 0u);
    EXPECT_EQ(client.Read(), "data");
    client.Shutdown();
    EXPECT_EQ(server.Join(), "");
}

TEST_F(SslStreamTest, PinsAnUnknownServerOnFirstUseAndRefusesAnotherCertificate)
{
    const std::string endpoint = "127.0.0.1:" + std::to_string(port_);
    {
        // The capture must start before the client connects, because the pin is made during the
        // handshake.
        TestSupport::TraceCapture traces(Pal::Diagnostics::TraceLevel::Info);
        ServerThread server(listener_, PemServer());
        SslStream client = ConnectClient(port_);
        EXPECT_TRUE(client.IsConnected());
        client.Shutdown();
        EXPECT_EQ(server.Join(), "");
        EXPECT_TRUE(NetworkTest::Traced(traces, "Pinned the certificate of server " + endpoint + " on first use"));
    }
    struct stat status = {};
    ASSERT_EQ(::stat(KnownServersFile().c_str(), &status), 0);
    // Only the owner may read and write the file with the pins.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The value is kept for the last check, which shows that a refused certificate did not replace
    // it.
    const auto pinned = KnownServers(KnownServersFile()).Find("127.0.0.1", port_);
    ASSERT_TRUE(pinned);
    EXPECT_EQ(pinned->size(), 64u);

    {
        TestSupport::TraceCapture traces(Pal::Diagnostics::TraceLevel::Info);
        ServerThread server(listener_, PemServer());
        SslStream client = ConnectClient(port_);
        client.Shutdown();
        EXPECT_EQ(server.Join(), "");
        // The same certificate matches the pin, so the second visit passes without pinning again.
        EXPECT_FALSE(NetworkTest::Traced(traces, "Pinned"));
    }

    // The other certificate is served on the same listener, hence under the same host and port,
    // which together are the key of a pin.
    ServerThread impostor(listener_, PemServer(NetworkTest::OtherServerCertificate()));
    Socket socket = NetworkTest::ConnectedClientSocket(port_);
    std::string failure = "<no exception>";
    // The exception is caught here directly because FailureWithKind would keep only its text and
    // not the host, port and file.
    try {
        SslStream::ConnectClient(std::move(socket), "", "");
    } catch (const ServerCertificateChangedException& e) {
        failure = e.what();
        EXPECT_EQ(e.GetHost(), "127.0.0.1");
        EXPECT_EQ(e.GetPort(), port_);
        EXPECT_EQ(e.GetPinFile(), KnownServersFile());
    }
    EXPECT_EQ(failure, "The certificate of server " + endpoint +
                           " differs from the one first seen; the connection is refused. The certificate first seen "
                           "is pinned in the file " +
                           KnownServersFile() + ".");
    EXPECT_TRUE(socket.IsValid());
    // The refused client still holds the connection. Closing it lets the server's thread finish,
    // and the result of Join is not compared because that side may report the broken handshake.
    socket.Close();
    impostor.Join();
    EXPECT_EQ(KnownServers(KnownServersFile()).Find("127.0.0.1", port_), pinned);
}

TEST_F(SslStreamTest, ServerThatTheTrustStoreVouchesForIsNotPinned)
{
    const NetworkTest::TestCertificate authority = NetworkTest::MakeCertificate("Test Authority", nullptr, nullptr, true);
    const NetworkTest::TestCertificate leaf =
        NetworkTest::MakeCertificate("localhost", &authority, "DNS:localhost,IP:127.0.0.1");
    const std::string authorityFile = folder_ / "authority.pem";
    TestSupport::WriteFile(authorityFile, authority.certificatePem);
    // OpenSSL takes its default file of trusted authorities from this variable, so the test
    // authority is trusted without touching the system's store.
    TestSupport::ScopedEnvironment trustStore("SSL_CERT_FILE", authorityFile);

    for (const char* host : {"localhost", "127.0.0.1"}) {
        ServerThread server(listener_, PemServer(leaf), [](SslStream& stream) { stream.Write(std::string("t")); });
        SslStream client = ConnectClient(port_, host);
        EXPECT_EQ(client.Read(), "t") << host;
        client.Shutdown();
        EXPECT_EQ(server.Join(), "");
    }
    // The file does not exist at all, so neither of the two connections left a pin.
    EXPECT_FALSE(boost::filesystem::exists(KnownServersFile()));

    // The same certificate under a name it does not carry is only pinned.
    const NetworkTest::TestCertificate otherName =
        NetworkTest::MakeCertificate("elsewhere", &authority, "DNS:elsewhere.example");
    ServerThread server(listener_, PemServer(otherName));
    SslStream client = ConnectClient(port_, "localhost");
    client.Shutdown();
    EXPECT_EQ(server.Join(), "");
    EXPECT_TRUE(KnownServers(KnownServersFile()).Find("localhost", port_));
}

// The system's folder of certificates named by subject hash, as Debian has
// it: the client looks up the authority there.
TEST_F(SslStreamTest, ServerThatTheTrustStoreFolderVouchesForIsNotPinned)
{
    const NetworkTest::TestCertificate authority = NetworkTest::MakeCertificate("Folder Authority", nullptr, nullptr, true);
    const NetworkTest::TestCertificate leaf =
        NetworkTest::MakeCertificate("localhost", &authority, "DNS:localhost,IP:127.0.0.1");
    // The BIO reads the text in place and does not copy it, so authority has to outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free)> pem(
        BIO_new_mem_buf(authority.certificatePem.data(), static_cast<int>(authority.certificatePem.size())), &BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr),
                                                            &X509_free);
    ASSERT_TRUE(certificate);
    char name[16];
    // OpenSSL looks for an authority under the hash of its subject as 8 hex digits, followed by a
    // dot and a number that starts at 0. That makes 10 characters and the terminator, which fit
    // into the 16.
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(certificate.get()));
    const std::string trusted = folder_ / "trusted";
    boost::filesystem::create_directories(trusted);
    TestSupport::WriteFile(trusted + "/" + name, authority.certificatePem);
    // The null pointer is there to leave the variable unset, so that a file named in the
    // surrounding environment cannot decide the outcome.
    TestSupport::ScopedEnvironment noFile("SSL_CERT_FILE", nullptr);
    TestSupport::ScopedEnvironment trustStore("SSL_CERT_DIR", trusted.c_str());

    ServerThread server(listener_, PemServer(leaf), [](SslStream& stream) { stream.Write(std::string("t")); });
    SslStream client = ConnectClient(port_, "localhost");
    EXPECT_EQ(client.Read(), "t");
    client.Shutdown();
    EXPECT_EQ(server.Join(), "");
    EXPECT_FALSE(boost::filesystem::exists(KnownServersFile()));
}

TEST_F(SslStreamTest, LargeTransfer)
{
    // The 8 MiB are 8388608 bytes, which the write has to cut into 512 pieces of 16384.
    constexpr std::size_t total = 8u << 20;
    std::promise<std::string> received;
    ServerThread server(listener_, PemServer(), [&received](SslStream& stream) {
        std::string data;
        data.reserve(total);
        while (data.size() < total) {
            const std::string piece = stream.Read();
            // An early end leaves the loop with what has arrived, so the promise is still
            // fulfilled and the comparison fails instead of the client waiting forever.
            if (piece.empty())
                break;
            data += piece;
        }
        received.set_value(data);
    });
    SslStream client = ConnectClient(port_);
    std::string sent(total, '\0');
    for (std::size_t i = 0; i < total; ++i)
        sent[i] = static_cast<char>((i * 7919) >> 5);
    client.Write(sent);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two texts of 8 MiB each.
    EXPECT_TRUE(received.get_future().get() == sent);
    client.Shutdown();
    EXPECT_EQ(server.Join(), "");
}

} // namespace
