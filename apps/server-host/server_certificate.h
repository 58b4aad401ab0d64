#pragma once

#include <string>

namespace Veltrane::Applications::ServerHost {

struct CertificateAndKey {
    std::string certificatePem;
    std::string privateKeyPem; // PKCS#8, "BEGIN PRIVATE KEY"
};

// A new RSA-2048 key and a certificate for it, signed with itself (SHA-256),
// valid from now for ten years, for the host name as its common name and
// DNS name. Clients pin such a certificate on first use.
CertificateAndKey MakeSelfSignedCertificate(const std::string& hostName);

// Fails unless the texts hold a certificate and the RSA private key that
// belongs to it; the messages name the files they came from.
void CheckCertificateAndKey(const CertificateAndKey& pem, const std::string& certificateFile,
                            const std::string& keyFile);

} // namespace Veltrane::Applications::ServerHost
