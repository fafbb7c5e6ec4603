#include "tests/common/http/TestCertificates.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace qiwu::test {

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("making a test certificate failed: ") + what);
    }
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr && X509_add_ext(certificate, extension, -1) == 1, value);
    X509_EXTENSION_free(extension);
}

// A certificate for a fresh key, named commonName, valid from an hour ago for a day; not signed yet.
std::unique_ptr<X509, X509Deleter> newCertificate(EVP_PKEY* key, const std::string& commonName) {
    static long serial = 1;
    std::unique_ptr<X509, X509Deleter> certificate(X509_new());
    check(certificate != nullptr, "X509_new");
    X509* raw = certificate.get();
    X509_set_version(raw, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(raw), ++serial);
    X509_gmtime_adj(X509_getm_notBefore(raw), -3600);
    X509_gmtime_adj(X509_getm_notAfter(raw), 86400);
    check(X509_set_pubkey(raw, key) == 1, "X509_set_pubkey");
    X509_NAME_add_entry_by_txt(X509_get_subject_name(raw), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    return certificate;
}

} // namespace

TestCertificate TestCertificate::authority(const std::string& commonName) {
    TestCertificate made;
    made.m_key.reset(EVP_EC_gen("P-256"));
    check(made.m_key != nullptr, "EVP_EC_gen");
    made.m_certificate = newCertificate(made.m_key.get(), commonName);
    X509* raw = made.m_certificate.get();
    X509_set_issuer_name(raw, X509_get_subject_name(raw));
    addExtension(raw, raw, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(raw, raw, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(raw, raw, NID_subject_key_identifier, "hash");
    check(X509_sign(raw, made.m_key.get(), EVP_sha256()) > 0, "X509_sign");
    return made;
}

TestCertificate TestCertificate::serverFor127001(const TestCertificate& issuer) {
    TestCertificate made;
    made.m_key.reset(EVP_EC_gen("P-256"));
    check(made.m_key != nullptr, "EVP_EC_gen");
    made.m_certificate = newCertificate(made.m_key.get(), "127.0.0.1");
    X509* raw = made.m_certificate.get();
    X509_set_issuer_name(raw, X509_get_subject_name(issuer.certificate()));
    addExtension(raw, issuer.certificate(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(raw, issuer.certificate(), NID_subject_alt_name, "IP:127.0.0.1");
    addExtension(raw, issuer.certificate(), NID_ext_key_usage, "serverAuth");
    addExtension(raw, issuer.certificate(), NID_authority_key_identifier, "keyid:always");
    check(X509_sign(raw, issuer.key(), EVP_sha256()) > 0, "X509_sign");
    return made;
}

void TestCertificate::writePem(const std::filesystem::path& path) const {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    check(file != nullptr && PEM_write_X509(file.get(), m_certificate.get()) == 1, "PEM_write_X509");
}

} // namespace qiwu::test
