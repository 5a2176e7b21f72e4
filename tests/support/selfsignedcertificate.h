#pragma once

#include <string>

// A certificate for 127.0.0.1 that signs itself (and may so be trusted as its
// own authority), with its private key, both as PEM text; made anew on each
// call with OpenSSL's library, no program. Empty texts when OpenSSL failed.
struct SelfSignedCertificate
{
    std::string certificatePem;
    std::string keyPem;

    static SelfSignedCertificate make();
};
