/*
 * Writes a generated certificate and key into a temporary folder and counts as valid only when
 * both files were written in full.
 */
#include "testcertificate.h"

#include "selfsignedcertificate.h"

#include <cstdio>

namespace sdktest {

namespace {

bool writeText(const std::string &path, const std::string &text)
{
    FILE *file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose comes first so that the file is closed even after a short write, and an error while
    // closing counts as failure too.
    return std::fclose(file) == 0 && written;
}

} // namespace

TestCertificate::TestCertificate()
{
    if (!m_folder.isValid())
        return;
    m_certificateFile = m_folder.file("server.pem");
    m_keyFile = m_folder.file("server.key");
    const SelfSignedCertificate made = SelfSignedCertificate::make();
    m_valid = !made.certificatePem.empty() && writeText(m_certificateFile, made.certificatePem)
        && writeText(m_keyFile, made.keyPem);
}

TestCertificate::~TestCertificate() = default;

} // namespace sdktest
