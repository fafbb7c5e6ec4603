// Certificates made for one test run: an authority, and a server certificate it signs for 127.0.0.1,
// so that an HTTPS server on loopback can be trusted through a CA file and nothing else.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string>

namespace qiwu::test {

struct X509Deleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

class TestCertificate {
public:
    // A self-signed certificate authority named commonName.
    static TestCertificate authority(const std::string& commonName);
    // A server certificate for the IP address 127.0.0.1 only, signed by issuer.
    static TestCertificate serverFor127001(const TestCertificate& issuer);

    X509* certificate() const { return m_certificate.get(); }
    EVP_PKEY* key() const { return m_key.get(); }
    // Writes the certificate as PEM to path.
    void writePem(const std::filesystem::path& path) const;

private:
    std::unique_ptr<X509, X509Deleter> m_certificate;
    std::unique_ptr<EVP_PKEY, KeyDeleter> m_key;
};

} // namespace qiwu::test
