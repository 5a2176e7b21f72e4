#include "tlscredentials.h"

#include "selfsignedcertificate.h"

TlsCredentials TlsCredentials::make()
{
    const SelfSignedCertificate made = SelfSignedCertificate::make();
    if (made.certificatePem.empty())
        return {};
    return {QSslCertificate(QByteArray::fromStdString(made.certificatePem)),
            QSslKey(QByteArray::fromStdString(made.keyPem), QSsl::Ec)};
}

TrustedCertificate::TrustedCertificate(const QSslCertificate &certificate)
    : m_saved(QSslConfiguration::defaultConfiguration())
{
    QSslConfiguration trusting = m_saved;
    trusting.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
}

TrustedCertificate::~TrustedCertificate()
{
    QSslConfiguration::setDefaultConfiguration(m_saved);
}
