#include "pal/network/ssl_stream.h"

#include "pal/diagnostics/trace.h"
#include "pal/io/file_system.h"
#include "pal/network/known_servers.h"
#include "pal/network/socket.h"
#include "pal/text/text_encoding.h"
#include "pal/threading/annotated_mutex.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

namespace Pal::Network {

namespace Detail {

struct ContextDeleter {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SessionDeleter {
    void operator()(SSL* session) const { SSL_free(session); }
};

struct SslContext {
    std::unique_ptr<SSL_CTX, ContextDeleter> handle;
};

struct SslSession {
    std::unique_ptr<SSL, SessionDeleter> handle;
    bool shutDown = false;
};

} // namespace Detail

namespace {

struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Deleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Bio = std::unique_ptr<BIO, BioDeleter>;
using Certificate = std::unique_ptr<X509, X509Deleter>;
using PrivateKey = std::unique_ptr<EVP_PKEY, KeyDeleter>;

[[noreturn]] void ThrowStream(const std::string& text)
{
    ERR_clear_error();
    throw SslStreamException(text);
}

[[noreturn]] void ThrowPlain(const char* text)
{
    ERR_clear_error();
    Pal::ThrowRuntimeException(std::string(text));
}

// Empties the calling thread's OpenSSL error queue into one text.
std::string TakeOpenSslErrors()
{
    std::string text;
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof(buffer));
        if (!text.empty())
            text += "; ";
        text += buffer;
    }
    return text;
}

void TraceHandshakeFailure(const Socket& socket)
{
    const std::string errors = TakeOpenSslErrors();
    if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Detail))
        Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Detail,
            "TLS handshake with " + socket.GetRemoteEndpoint().ToString() + " failed: " + errors);
}

// Keys are never encrypted here; a key that asks for a passphrase fails to
// load instead of prompting on the terminal.
int RefusePassphrase(char*, int, int, void*)
{
    return 0;
}

// A private key in PEM form, PKCS#1 or PKCS#8, and only when it is RSA.
PrivateKey ReadRsaKey(BIO* bio)
{
    PrivateKey key(PEM_read_bio_PrivateKey(bio, nullptr, &RefusePassphrase, nullptr));
    if (key && EVP_PKEY_is_a(key.get(), "RSA") != 1)
        key.reset();
    return key;
}

// OpenSSL 3 chooses a server's ECDH curves by itself.
Detail::SslContext CreateContext(bool server)
{
    Detail::SslContext context;
    context.handle.reset(SSL_CTX_new(server ? TLS_server_method() : TLS_client_method()));
    if (!context.handle)
        ThrowStream("Cannot create new SSL context.");
    // A peer that closes without a close-notify ends the stream like one
    // that sends it.
    SSL_CTX_set_options(context.handle.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    return context;
}

Detail::SslSession CreateSession(const Detail::SslContext& context)
{
    Detail::SslSession session;
    session.handle.reset(SSL_new(context.handle.get()));
    if (!session.handle)
        ThrowStream("Cannot create new SSL session from the supplied context");
    return session;
}

// The shutdown of a session whose factory failed: a close-notify when the
// handshake got that far, without waiting for the peer's.
void AbandonSession(Detail::SslSession& session)
{
    if (session.handle && SSL_is_init_finished(session.handle.get()))
        SSL_shutdown(session.handle.get());
    session.shutDown = true;
    ERR_clear_error();
}

// The shutdown steps: close-notify, then the peer's close-notify, which the
// socket's receive time-out bounds.
void ShutdownSession(Detail::SslSession& session)
{
    if (!session.handle || session.shutDown)
        return;
    if (SSL_is_init_finished(session.handle.get()) && SSL_shutdown(session.handle.get()) == 0)
        SSL_shutdown(session.handle.get());
    session.shutDown = true;
    ERR_clear_error();
}

void VerifyOnHostName(SSL* session, const std::string& host)
{
    in_addr address = {};
    if (inet_pton(AF_INET, host.c_str(), &address) == 1) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session), host.c_str());
    } else if (!host.empty()) {
        SSL_set1_host(session, host.c_str());
        SSL_set_tlsext_host_name(session, host.c_str());
    }
}

std::string Fingerprint(X509* certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1)
        ThrowStream("Cannot compute the fingerprint of the server certificate.");
    return Pal::Encoding::HexEncode(digest, static_cast<int>(length));
}

using TrustStore = std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)>;

// The system's trust store: OpenSSL's default places, which SSL_CERT_FILE
// and SSL_CERT_DIR override. Loading it parses every certificate of the
// system's bundle.
void LoadTrustStore(X509_STORE* store)
{
    if (X509_STORE_set_default_paths(store) != 1
        && Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning))
        Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Warning,
            "Cannot load the system's trusted certificates: " + TakeOpenSslErrors());
    ERR_clear_error();
}

// Whether the trust store vouches for the chain the server showed, under
// the host name the session checks: the verification a handshake makes,
// made afterwards.
bool TrustStoreVouches(SSL* session, X509* certificate, X509_STORE* store)
{
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> verification(X509_STORE_CTX_new(),
                                                                                 &X509_STORE_CTX_free);
    if (store == nullptr || !verification)
        return false;
    if (X509_STORE_CTX_init(verification.get(), store, certificate, SSL_get_peer_cert_chain(session)) != 1 ||
        X509_STORE_CTX_set_default(verification.get(), "ssl_server") != 1 ||
        X509_VERIFY_PARAM_set1(X509_STORE_CTX_get0_param(verification.get()), SSL_get0_param(session)) != 1)
        return false;
    const bool vouched = X509_verify_cert(verification.get()) == 1;
    ERR_clear_error();
    return vouched;
}

} // namespace

struct SslClientContext::Impl {
    Endpoint server;
    Detail::SslContext context;
    KnownServers known = KnownServers::ForCurrentUser();
    // Read before the connect; empty when none is pinned or the file could
    // not be read (reported after the handshake, unless the trust store
    // vouches for the server).
    boost::optional<std::string> pinned;
    // The context's own store holds the trust store once loaded.
    bool trustStoreLoaded = false;
};

namespace {

// Accepts a server that the trust store vouches for under its host name;
// any other is held to the certificate it showed the first time. A server
// whose certificate is the one pinned is accepted either way, so the trust
// store is not read for it; for any other it was loaded before the
// connect, except for a pinned server that shows another certificate.
void VerifyServer(SSL* session, SslClientContext::Impl& prepared)
{
    const Endpoint& server = prepared.server;
    const Certificate certificate(SSL_get1_peer_certificate(session));
    if (!certificate)
        ThrowStream("Server " + server.ToString() + " presented no certificate.");
    const std::string fingerprint = Fingerprint(certificate.get());
    if (prepared.pinned && *prepared.pinned == fingerprint)
        return;
    TrustStore late(nullptr, &X509_STORE_free);
    X509_STORE* store = SSL_CTX_get_cert_store(prepared.context.handle.get());
    if (!prepared.trustStoreLoaded) {
        late.reset(X509_STORE_new());
        if (late)
            LoadTrustStore(late.get());
        store = late.get();
    }
    if (TrustStoreVouches(session, certificate.get(), store))
        return;

    const KnownServers& known = prepared.known;
    KnownServers::Verdict verdict = KnownServers::Verdict::Changed;
    try {
        verdict = known.CheckOrPin(server.GetHost(), server.GetPort(), fingerprint);
    } catch (const std::exception& e) {
        ThrowStream("Cannot check the pinned certificate of server " + server.ToString() + ": " + e.what());
    }
    switch (verdict) {
    case KnownServers::Verdict::Known:
        return;
    case KnownServers::Verdict::FirstUse:
        if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Info))
            Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Info,
                "Pinned the certificate of server " + server.ToString() + " on first use, SHA-256 fingerprint "
                    + fingerprint);
        return;
    case KnownServers::Verdict::Changed:
        break;
    }
    ERR_clear_error();
    throw ServerCertificateChangedException(server.GetHost(), server.GetPort(), known.File().string());
}

// OpenSSL 3 refuses a key that does not match the certificate already in
// use, so the match is checked first to report it as such.
void UsePrivateKey(const Detail::SslContext& context, EVP_PKEY* key, bool plainFailure, const char* failure)
{
    X509* certificate = SSL_CTX_get0_certificate(context.handle.get());
    if (certificate != nullptr && X509_check_private_key(certificate, key) != 1)
        ThrowStream("Private key does not match the public certificate\n");
    if (SSL_CTX_use_PrivateKey(context.handle.get(), key) != 1) {
        if (plainFailure)
            ThrowPlain(failure);
        ThrowStream(failure);
    }
}

void CheckPrivateKey(const Detail::SslContext& context)
{
    if (SSL_CTX_check_private_key(context.handle.get()) <= 0)
        ThrowStream("Private key does not match the public certificate\n");
}

} // namespace

struct SslStream::Impl {
    std::array<char, RecordSize> readBuffer{};
    Socket socket;
    Detail::SslContext context;
    Detail::SslSession session;
    // Held by the close and by Interrupt, which other threads call, so that
    // Interrupt never shuts down a descriptor being closed (or reused). The
    // owner's own reads of the socket take no lock: only it changes it.
    Pal::Threading::Mutex descriptorMutex;

    ~Impl() { Shutdown(); }

    void Shutdown()
    {
        ShutdownSession(session);
        Pal::Threading::LockGuard lock(descriptorMutex);
        socket.Close();
    }

    bool IsConnected() const { return socket.IsValid() && socket.IsConnected(); }

    SSL* ConnectedSession() const
    {
        if (!IsConnected())
            ThrowStream("Not currently connected.");
        if (!session.handle)
            ThrowStream("SSL context is currently invalid.");
        return session.handle.get();
    }
};

namespace {

// Runs a factory's handshake on a new session bound to the socket.
template <typename Handshake>
Detail::SslSession Establish(Socket& socket, const Detail::SslContext& context, Handshake handshake)
{
    Detail::SslSession session = CreateSession(context);
    try {
        if (SSL_set_fd(session.handle.get(), socket.GetDescriptor()) != 1)
            ThrowStream("Could not set the underlying socket in the server SSL context.");
        ERR_clear_error();
        handshake(session.handle.get());
    } catch (...) {
        AbandonSession(session);
        throw;
    }
    return session;
}

Detail::SslSession AcceptWith(Socket& socket, const Detail::SslContext& context)
{
    CheckPrivateKey(context);
    return Establish(socket, context, [&socket](SSL* session) {
        if (SSL_accept(session) <= 0) {
            TraceHandshakeFailure(socket);
            ThrowStream("SSL server did not accept the connection.");
        }
    });
}

} // namespace

SslStream::SslStream()
    : impl_(std::make_unique<Impl>())
{
}

SslStream::SslStream(Socket& socket, Detail::SslContext&& context, Detail::SslSession&& session)
    : impl_(std::make_unique<Impl>())
{
    impl_->context = std::move(context);
    impl_->session = std::move(session);
    impl_->socket = std::move(socket);
}

SslStream::SslStream(SslStream&& other) noexcept = default;

SslStream& SslStream::operator=(SslStream&& other) noexcept
{
    if (this != &other)
        impl_ = std::move(other.impl_);
    return *this;
}

SslStream::~SslStream() = default;

SslClientContext::SslClientContext()
    : impl_(std::make_unique<Impl>())
{
}

SslClientContext::SslClientContext(SslClientContext&& other) noexcept = default;
SslClientContext& SslClientContext::operator=(SslClientContext&& other) noexcept = default;
SslClientContext::~SslClientContext() = default;

SslClientContext SslClientContext::ForServer(const std::string& host, int port)
{
    SslClientContext prepared;
    Impl& impl = *prepared.impl_;
    impl.server = Endpoint(host, port);
    impl.context = CreateContext(false);
    // The verdict is taken after the handshake, so that a server the trust
    // store does not know can still be pinned.
    SSL_CTX_set_verify(impl.context.handle.get(), SSL_VERIFY_NONE, nullptr);
    try {
        impl.pinned = impl.known.Find(host, port);
    } catch (const std::exception&) {
        // Reported after the handshake, unless the trust store vouches.
    }
    if (!impl.pinned) {
        LoadTrustStore(SSL_CTX_get_cert_store(impl.context.handle.get()));
        impl.trustStoreLoaded = true;
    }
    return prepared;
}

SslStream SslStream::ConnectClient(Socket&& socket, SslClientContext&& context)
{
    if (!context.impl_ || !context.impl_->context.handle)
        ThrowStream("SSL context is currently invalid.");
    SslClientContext::Impl& prepared = *context.impl_;
    Detail::SslSession session = Establish(socket, prepared.context, [&](SSL* handle) {
        VerifyOnHostName(handle, prepared.server.GetHost());
        if (SSL_connect(handle) <= 0) {
            TraceHandshakeFailure(socket);
            ThrowStream("Cannot connect SSL client to remote server.");
        }
        VerifyServer(handle, prepared);
    });
    return SslStream(socket, std::move(prepared.context), std::move(session));
}

SslStream SslStream::ConnectClient(Socket&& socket, const std::string&, const std::string&)
{
    const Endpoint server = socket.GetRemoteEndpoint();
    return ConnectClient(std::move(socket), SslClientContext::ForServer(server.GetHost(), server.GetPort()));
}

SslStream SslStream::AcceptServer(Socket&& socket, const std::string& certificatePem, const std::string& privateKeyPem)
{
    Detail::SslContext context = CreateContext(true);
    {
        const Bio bio(BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size())));
        if (!bio)
            ThrowPlain("BIO_new_mem_buf failed.");
        const Certificate certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        if (!certificate)
            ThrowPlain("PEM_read_bio_X509 failed.");
        if (SSL_CTX_use_certificate(context.handle.get(), certificate.get()) != 1)
            ThrowPlain("Use certificate failed\n");
    }
    {
        const Bio bio(BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size())));
        if (!bio)
            ThrowPlain("BIO_new_mem_buf failed.");
        const PrivateKey key = ReadRsaKey(bio.get());
        if (!key)
            ThrowPlain("Failed to create key bio.");
        UsePrivateKey(context, key.get(), true, "Use Key failed.");
    }
    Detail::SslSession session = AcceptWith(socket, context);
    return SslStream(socket, std::move(context), std::move(session));
}

SslStream SslStream::AcceptServer(Socket&& socket, const boost::filesystem::path& certificateFile,
                                  const boost::filesystem::path& privateKeyFile)
{
    Detail::SslContext context = CreateContext(true);
    if (!Pal::IO::FileSystem::Exists(certificateFile))
        ThrowStream("Server SSL certificate path invalid.");
    if (SSL_CTX_use_certificate_file(context.handle.get(), certificateFile.c_str(), SSL_FILETYPE_PEM) < 1)
        ThrowStream("Could establish server SSL certificate.");
    if (!Pal::IO::FileSystem::Exists(privateKeyFile))
        ThrowStream("Private key path invalid.");
    {
        const Bio bio(BIO_new_file(privateKeyFile.c_str(), "r"));
        const PrivateKey key = bio ? ReadRsaKey(bio.get()) : PrivateKey();
        if (!key)
            ThrowStream("Could establish the SSL private key.");
        UsePrivateKey(context, key.get(), false, "Could establish the SSL private key.");
    }
    Detail::SslSession session = AcceptWith(socket, context);
    return SslStream(socket, std::move(context), std::move(session));
}

int SslStream::Read(void* buffer, int size)
{
    if (!impl_)
        ThrowStream("Not currently connected.");
    SSL* session = impl_->ConnectedSession();
    if (buffer == nullptr)
        ThrowStream("Null pointer.");
    if (size <= 0)
        ThrowStream("Buffer size cannot be less than or equal to zero.");
    ERR_clear_error();
    const int result = SSL_read(session, buffer, size);
    if (result > 0)
        return result;
    if (SSL_get_error(session, result) == SSL_ERROR_ZERO_RETURN) {
        ERR_clear_error();
        return 0;
    }
    ThrowStream("SSL Read failure.");
}

std::string SslStream::Read()
{
    if (!impl_)
        ThrowStream("Not currently connected.");
    const int count = Read(impl_->readBuffer.data(), RecordSize);
    return std::string(impl_->readBuffer.data(), static_cast<std::size_t>(count));
}

void SslStream::Write(const void* data, int length)
{
    if (!impl_)
        ThrowStream("Not currently connected.");
    SSL* session = impl_->ConnectedSession();
    if (data == nullptr)
        ThrowStream("Null pointer.");
    if (length > RecordSize)
        ThrowStream("Cannot write more than 16K per call.");
    if (length < 0)
        ThrowStream("Data length cannot be negative.");
    if (length == 0)
        return;
    ERR_clear_error();
    // On a blocking socket the library writes the whole piece or fails; 0
    // is a failure too.
    if (SSL_write(session, data, length) <= 0)
        ThrowStream("SSL write error.");
}

void SslStream::Write(const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const std::size_t piece = std::min<std::size_t>(text.size() - done, RecordSize);
        Write(text.data() + done, static_cast<int>(piece));
        done += piece;
    }
}

void SslStream::Shutdown()
{
    if (impl_)
        impl_->Shutdown();
}

void SslStream::Interrupt()
{
    if (!impl_)
        return;
    Pal::Threading::LockGuard lock(impl_->descriptorMutex);
    if (impl_->socket.IsValid())
        ::shutdown(impl_->socket.GetDescriptor(), SHUT_RDWR);
}

bool SslStream::Poll(int timeoutMilliseconds, int mode)
{
    if (!impl_ || !impl_->socket.IsValid())
        ThrowStream("Underlying socket is not currently valid.");
    if (!impl_->socket.IsConnected())
        ThrowStream("Not currently connected.");
    return impl_->socket.Poll(timeoutMilliseconds, mode);
}

bool SslStream::IsConnected() const
{
    return impl_ && impl_->IsConnected();
}

boost::optional<Endpoint> SslStream::GetLocalEndpoint() const
{
    if (!IsConnected())
        return boost::none;
    return impl_->socket.GetLocalEndpoint();
}

boost::optional<Endpoint> SslStream::GetRemoteEndpoint() const
{
    if (!IsConnected())
        return boost::none;
    return impl_->socket.GetRemoteEndpoint();
}

} // namespace Pal::Network
