#include "testcertificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace sdktest {

namespace {

bool addExtension(X509 *certificate, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

template<typename Write> bool writePem(const std::string &path, Write write)
{
    FILE *file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    const bool written = write(file) == 1;
    return std::fclose(file) == 0 && written;
}

} // namespace

TestCertificate::TestCertificate()
{
    if (!m_folder.isValid())
        return;
    m_certificateFile = m_folder.file("server.pem");
    m_keyFile = m_folder.file("server.key");

    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    const std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    if (!key || !certificate)
        return;
    X509 *cert = certificate.get();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
    X509_set_pubkey(cert, key.get());
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    if (!addExtension(cert, NID_subject_alt_name, "IP:127.0.0.1")
        || !addExtension(cert, NID_basic_constraints, "critical,CA:TRUE")
        || X509_sign(cert, key.get(), EVP_sha256()) == 0)
        return;
    m_valid = writePem(m_certificateFile, [cert](FILE *file) { return PEM_write_X509(file, cert); })
        && writePem(m_keyFile, [&key](FILE *file) {
                  return PEM_write_PrivateKey(file, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
              });
}

TestCertificate::~TestCertificate() = default;

} // namespace sdktest
