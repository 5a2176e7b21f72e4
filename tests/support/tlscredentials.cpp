#include "tlscredentials.h"

#include "selfsignedcertificate.h"

TlsCredentials TlsCredentials::make()
{
    const SelfSignedCertificate made = SelfSignedCertificate::make();
    if (made.certificatePem.empty())
        return TlsCredentials();
    TlsCredentials credentials;
    credentials.certificate = QSslCertificate(QByteArray::fromStdString(made.certificatePem));
    credentials.key = QSslKey(QByteArray::fromStdString(made.keyPem), QSsl::Ec);
    return credentials;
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
