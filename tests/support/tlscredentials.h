#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

// A certificate for 127.0.0.1 that signs itself, with its key, made anew by
// the test: no system trusts it until a test says so (TrustedCertificate).
struct TlsCredentials
{
    QSslCertificate certificate;
    QSslKey key;

    // Null members when the certificate could not be made.
    static TlsCredentials make();
};

// Trusts a certificate in every connection made while it lives (the
// process's default TLS configuration), and forgets it afterwards.
class TrustedCertificate
{
public:
    explicit TrustedCertificate(const QSslCertificate &certificate);
    ~TrustedCertificate();
    TrustedCertificate(const TrustedCertificate &) = delete;
    TrustedCertificate &operator=(const TrustedCertificate &) = delete;

private:
    QSslConfiguration m_saved;
};
