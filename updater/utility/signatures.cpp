/*
 * Checks an Ed25519 signature through OpenSSL's EVP interface: the sizes are checked first, the
 * raw key is wrapped, then the whole message is verified in one call.
 */
#include "signatures.h"

#include <openssl/evp.h>

#include <memory>

namespace utility {

bool verifyEd25519(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature)
{
    constexpr int kKeySize = 32;
    constexpr int kSignatureSize = 64;
    if (publicKey.size() != kKeySize || signature.size() != kSignatureSize)
        return false;
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char *>(publicKey.constData()),
                                    size_t(publicKey.size())),
        &EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 does its own hashing, so the digest argument has to stay null.
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // OpenSSL returns 1 for a match and 0 or a negative value otherwise; comparing with 1 keeps an
    // error code from reading as true.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char *>(message.constData()),
                            size_t(message.size()))
        == 1;
}

} // namespace utility
