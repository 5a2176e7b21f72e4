#include "util/mediakey.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace zorvi {

std::string mediaKey(const std::string &sessionId, const std::string &sessionToken)
{
    if (sessionToken.empty())
        return {};
    const std::string message = "media:" + sessionId;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), sessionToken.data(), int(sessionToken.size()),
              reinterpret_cast<const unsigned char *>(message.data()), message.size(), digest, &length))
        return {};
    static const char hex[] = "0123456789abcdef";
    std::string key;
    for (unsigned int i = 0; i < length; ++i) {
        key += hex[digest[i] >> 4];
        key += hex[digest[i] & 0xf];
    }
    return key;
}

bool sameMediaKey(const std::string &shown, const std::string &expected)
{
    return !expected.empty() && shown.size() == expected.size()
        && CRYPTO_memcmp(shown.data(), expected.data(), expected.size()) == 0;
}

} // namespace zorvi
