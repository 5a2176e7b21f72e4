#include "testcertificate.h"

#include "selfsignedcertificate.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace sdktest {

namespace {

bool writeText(const std::string &path, const std::string &text)
{
    FILE *file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

TestCertificate::TestCertificate()
{
    char folder[] = "/tmp/sdktest-cert-XXXXXX";
    if (!mkdtemp(folder))
        return;
    m_folder = folder;
    m_certificateFile = m_folder + "/server.pem";
    m_keyFile = m_folder + "/server.key";
    const SelfSignedCertificate made = SelfSignedCertificate::make();
    m_valid = !made.certificatePem.empty() && writeText(m_certificateFile, made.certificatePem)
        && writeText(m_keyFile, made.keyPem);
}

TestCertificate::~TestCertificate()
{
    if (m_folder.empty())
        return;
    std::remove(m_certificateFile.c_str());
    std::remove(m_keyFile.c_str());
    rmdir(m_folder.c_str());
}

} // namespace sdktest
