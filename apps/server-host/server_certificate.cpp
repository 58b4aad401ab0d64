/*
 * Makes a self-signed RSA certificate with its key as PEM text, and checks that a given pair
 * parses and belongs together. Both work in memory; the file names passed to the check serve its
 * messages only. Owning pointers release the OpenSSL objects when a step throws, and failed steps
 * end in Refuse, directly or through Check.
 */
#include "apps/server-host/server_certificate.h"

#include "pal/diagnostics/exception.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace Veltrane::Applications::ServerHost {

namespace {

// 315,360,000 seconds, which fits a long of 32 bits. Leap days are not counted.
constexpr long TenYearsInSeconds = 3650L * 24 * 60 * 60;

// The free function is a template argument, so the deleter holds no state and needs no value when
// a pointer is made.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* pointer) const { Free(pointer); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Number = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

// Failures leave nothing in the thread's OpenSSL error queue, where a later
// TLS call of the thread would find it.
[[noreturn]] void Refuse(const std::string& message)
{
    ERR_clear_error();
    Pal::ThrowRuntimeException(message);
}

// The step becomes part of the message: "signing" gives "Cannot make the server certificate:
// signing failed".
void Check(bool done, const char* step)
{
    if (!done)
        Refuse(std::string("Cannot make the server certificate: ") + step + " failed");
}

void AddExtension(X509* certificate, int id, const std::string& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is passed as issuer and as subject, because it signs itself.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, id, value.c_str());
    Check(extension != nullptr, "an extension");
    const int added = X509_add_ext(certificate, extension, -1);
    // X509_add_ext stores a copy, so this one is freed in either case, and before the check that
    // may throw.
    X509_EXTENSION_free(extension);
    Check(added == 1, "adding an extension");
}

// A random positive serial number of 64 bits.
void SetSerialNumber(X509* certificate)
{
    Number serial(BN_new());
    Check(serial && BN_rand(serial.get(), 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "the serial number");
    Check(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) != nullptr, "the serial number");
}

// The server's TLS layer takes no encrypted key: one that asks for a
// passphrase is refused here too, instead of prompting on the terminal.
int RefusePassphrase(char*, int, int, void*)
{
    return 0;
}

std::string Text(BIO* bio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    Check(length > 0 && data != nullptr, "writing PEM text");
    // The bytes belong to the BIO and have no terminating zero, so they are copied by length.
    return std::string(data, static_cast<std::size_t>(length));
}

} // namespace

CertificateAndKey MakeSelfSignedCertificate(const std::string& hostName)
{
    Key key(EVP_RSA_gen(2048));
    Check(key != nullptr, "making the RSA key");

    Certificate certificate(X509_new());
    Check(certificate != nullptr, "a certificate");
    // The field counts from zero: 2 means X.509 version 3, which the extensions below need.
    Check(X509_set_version(certificate.get(), 2) == 1, "the version");
    SetSerialNumber(certificate.get());
    Check(X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0) != nullptr, "the start of validity");
    Check(X509_gmtime_adj(X509_getm_notAfter(certificate.get()), TenYearsInSeconds) != nullptr,
          "the end of validity");
    Check(X509_set_pubkey(certificate.get(), key.get()) == 1, "the public key");
    // Points into the certificate: the entry added below changes the subject in place, and the
    // name must not be freed.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(hostName.c_str()), -1, -1, 0) == 1,
          "the common name");
    // The name is copied, so this must come after the common name was added, or issuer and subject
    // would differ.
    Check(X509_set_issuer_name(certificate.get(), name) == 1, "the issuer");
    AddExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(certificate.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    AddExtension(certificate.get(), NID_ext_key_usage, "serverAuth");
    // Clients match the host name against this entry, and many no longer look at the common name.
    AddExtension(certificate.get(), NID_subject_alt_name, "DNS:" + hostName);
    // Signed last, since the signature covers every field set above. Success returns the
    // signature's size, hence the test for more than 0.
    Check(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "signing");

    CertificateAndKey result;
    Bio certificateText(BIO_new(BIO_s_mem()));
    Check(certificateText && PEM_write_bio_X509(certificateText.get(), certificate.get()) == 1,
          "writing the certificate");
    result.certificatePem = Text(certificateText.get());
    Bio keyText(BIO_new(BIO_s_mem()));
    // No cipher is given, so the key is written unencrypted, as the server needs it.
    Check(keyText && PEM_write_bio_PrivateKey(keyText.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "writing the key");
    result.privateKeyPem = Text(keyText.get());
    return result;
}

void CheckCertificateAndKey(const CertificateAndKey& pem, const std::string& certificateFile,
                            const std::string& keyFile)
{
    // The BIO reads the caller's bytes without copying them, so the PEM text must outlive it.
    Bio certificateText(BIO_new_mem_buf(pem.certificatePem.data(), static_cast<int>(pem.certificatePem.size())));
    Certificate certificate(certificateText ? PEM_read_bio_X509(certificateText.get(), nullptr, nullptr, nullptr)
                                            : nullptr);
    if (!certificate)
        Refuse("No PEM certificate in " + certificateFile);
    Bio keyText(BIO_new_mem_buf(pem.privateKeyPem.data(), static_cast<int>(pem.privateKeyPem.size())));
    Key key(keyText ? PEM_read_bio_PrivateKey(keyText.get(), nullptr, &RefusePassphrase, nullptr) : nullptr);
    // A key of another kind, such as an elliptic curve key, parses but is refused here.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
        Refuse("No PEM RSA private key in " + keyFile);
    // Compares the public key in the certificate with that of the private key, which catches files
    // taken from two different pairs.
    if (X509_check_private_key(certificate.get(), key.get()) != 1)
        Refuse("The private key in " + keyFile + " does not belong to the certificate in " +
                                   certificateFile);
}

} // namespace Veltrane::Applications::ServerHost
