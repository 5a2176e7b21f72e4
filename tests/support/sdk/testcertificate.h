#pragma once

#include "tempfolder.h"

#include <string>

namespace sdktest {

// A self-signed certificate for 127.0.0.1 and its key, written as PEM files
// into a fresh temporary folder, removed again by the destructor.
class TestCertificate
{
public:
    TestCertificate();
    ~TestCertificate();
    TestCertificate(const TestCertificate &) = delete;
    TestCertificate &operator=(const TestCertificate &) = delete;

    bool isValid() const { return m_valid; }
    const std::string &certificateFile() const { return m_certificateFile; }
    const std::string &keyFile() const { return m_keyFile; }

private:
    TempFolder m_folder;
    std::string m_certificateFile;
    std::string m_keyFile;
    bool m_valid = false;
};

} // namespace sdktest
