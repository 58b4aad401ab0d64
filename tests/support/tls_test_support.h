#pragma once

// Certificates and keys made at run time for the TLS tests, and a server
// that handles one connection on a thread of its own.

#include "pal/network/socket.h"
#include "pal/network/ssl_stream.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace NetworkTest {

struct TestCertificate {
    std::string certificatePem;
    std::string pkcs8KeyPem; // "BEGIN PRIVATE KEY"
    std::string pkcs1KeyPem; // "BEGIN RSA PRIVATE KEY"
    std::shared_ptr<EVP_PKEY> key;
    std::shared_ptr<X509> certificate;
};

namespace Detail {

inline std::string BioText(BIO* bio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return text;
}

inline void Check(int result, const char* what)
{
    if (result <= 0)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

inline void AddExtension(X509* certificate, X509* issuer, int id, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, id, value);
    Check(extension != nullptr, "extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

} // namespace Detail

// An RSA-2048 certificate for the common name, self-signed or signed by the
// issuer, naming the alternative names when given (e.g.
// "DNS:localhost,IP:127.0.0.1").
inline TestCertificate MakeCertificate(const std::string& commonName, const TestCertificate* issuer = nullptr,
                                       const char* alternativeNames = nullptr, bool authority = false)
{
    TestCertificate result;
    result.key.reset(EVP_RSA_gen(2048), EVP_PKEY_free);
    Detail::Check(result.key != nullptr, "key");
    result.certificate.reset(X509_new(), X509_free);
    X509* certificate = result.certificate.get();
    X509_set_version(certificate, 2);
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), ++serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_set_pubkey(certificate, result.key.get());
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    X509* issuerCertificate = issuer != nullptr ? issuer->certificate.get() : certificate;
    X509_set_issuer_name(certificate, X509_get_subject_name(issuerCertificate));
    Detail::AddExtension(certificate, issuerCertificate, NID_basic_constraints,
                         authority ? "critical,CA:TRUE" : "CA:FALSE");
    if (alternativeNames != nullptr)
        Detail::AddExtension(certificate, issuerCertificate, NID_subject_alt_name, alternativeNames);
    EVP_PKEY* signer = issuer != nullptr ? issuer->key.get() : result.key.get();
    Detail::Check(X509_sign(certificate, signer, EVP_sha256()), "sign");

    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    result.certificatePem = Detail::BioText(bio);
    bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, result.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    result.pkcs8KeyPem = Detail::BioText(bio);
    bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey_traditional(bio, result.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    result.pkcs1KeyPem = Detail::BioText(bio);
    return result;
}

// The tests' usual server certificate, and a second one for the same name.
inline const TestCertificate& ServerCertificate()
{
    static const TestCertificate certificate = MakeCertificate("localhost");
    return certificate;
}

inline const TestCertificate& OtherServerCertificate()
{
    static const TestCertificate certificate = MakeCertificate("localhost");
    return certificate;
}

// A P-256 key in PKCS#8 form: a valid key, but not RSA.
inline std::string EcKeyPem()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    EVP_PKEY_free(key);
    return Detail::BioText(bio);
}

// Accepts one connection from the listener on a thread, makes the server
// side of TLS with the factory and hands the stream to the handler. Join
// gives the failure text of the thread, or the empty text.
class ServerThread {
public:
    using Factory = std::function<Pal::Network::SslStream(Pal::Network::Socket&&)>;
    using Handler = std::function<void(Pal::Network::SslStream&)>;

    ServerThread(Pal::Network::Socket& listener, Factory factory, Handler handler = {})
        : thread_([this, &listener, factory, handler] {
            try {
                Pal::Network::Socket socket = listener.Accept(10);
                socket.SetReceiveTimeout(5000);
                Pal::Network::SslStream stream = factory(std::move(socket));
                if (handler)
                    handler(stream);
            } catch (const std::exception& e) {
                error_ = e.what();
            }
        })
    {
    }
    ~ServerThread()
    {
        if (thread_.joinable())
            thread_.join();
    }
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    std::string Join()
    {
        thread_.join();
        return error_;
    }

private:
    std::string error_; // written by the thread, read after the join
    std::thread thread_;
};

inline ServerThread::Factory PemServer(const TestCertificate& certificate = ServerCertificate())
{
    return [&certificate](Pal::Network::Socket&& socket) {
        return Pal::Network::SslStream::AcceptServer(std::move(socket), certificate.certificatePem,
                                                     certificate.pkcs8KeyPem);
    };
}

// A client socket connected to the port with the receive time-out set, as
// the control channel prepares it.
inline Pal::Network::Socket ConnectedClientSocket(int port, const std::string& host = "127.0.0.1",
                                                  std::int64_t receiveTimeoutMilliseconds = 5000)
{
    Pal::Network::Socket socket;
    socket.Connect(host, port, 5);
    socket.SetReceiveTimeout(receiveTimeoutMilliseconds);
    return socket;
}

// The context is ready before the connection exists, as the control channel
// has it: loading the trust store can take seconds under the sanitizers,
// longer than a test server gives a connection for its opening.
inline Pal::Network::SslStream ConnectClient(int port, const std::string& host = "127.0.0.1")
{
    auto context = Pal::Network::SslClientContext::ForServer(host, port);
    return Pal::Network::SslStream::ConnectClient(ConnectedClientSocket(port, host), std::move(context));
}

} // namespace NetworkTest
