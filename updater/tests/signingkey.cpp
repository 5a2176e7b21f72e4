/*
 * Makes a key pair through OpenSSL and signs with it. When any step of the making fails, the key
 * pointer stays null: isValid reports that, and publicKey and sign then return an empty array.
 */
#include "signingkey.h"

#include <openssl/evp.h>

struct SigningKey::Key
{
    EVP_PKEY *pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

SigningKey::SigningKey()
    : m_key(std::make_unique<Key>())
{
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (context && EVP_PKEY_keygen_init(context) == 1)
        EVP_PKEY_keygen(context, &m_key->pkey);
    EVP_PKEY_CTX_free(context);
}

// Defined here, where Key is complete, because unique_ptr has to delete it.
SigningKey::~SigningKey() = default;

bool SigningKey::isValid() const
{
    return m_key->pkey != nullptr;
}

QByteArray SigningKey::publicKey() const
{
    QByteArray key(32, 0);
    // Goes in as the room available and comes back as the bytes written.
    size_t length = size_t(key.size());
    if (!m_key->pkey
        || EVP_PKEY_get_raw_public_key(m_key->pkey, reinterpret_cast<unsigned char *>(key.data()), &length) != 1)
        return QByteArray();
    return key.left(int(length));
}

QByteArray SigningKey::sign(const QByteArray &message) const
{
    QByteArray signature(64, 0);
    size_t length = size_t(signature.size());
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    // No digest is named: Ed25519 hashes the message itself and signs it in one call, not piece by
    // piece.
    const bool signedOk = context && m_key->pkey
        && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key->pkey) == 1
        && EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                          reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()))
            == 1;
    EVP_MD_CTX_free(context);
    return signedOk ? signature.left(int(length)) : QByteArray();
}
