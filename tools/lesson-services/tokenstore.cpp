/*
 * Makes random token texts and finds their records again by the SHA-256 of the text, so issue's
 * return value is the one place the text itself is given out.
 */
#include "tokenstore.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <iterator>

namespace {
constexpr int kPurgeAt = 4096;
} // namespace

QByteArray TokenStore::hashOf(const QString &text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex();
}

QString TokenStore::issue(const Token &token, qint64 nowMs)
{
    // A record whose expiresMs equals nowMs goes too. Unexpired ones stay, so the table can grow
    // past 4096.
    if (m_tokens.size() >= kPurgeAt) {
        for (auto it = m_tokens.begin(); it != m_tokens.end();)
            it = it->expiresMs <= nowMs ? m_tokens.erase(it) : std::next(it);
    }
    QString text;
    QByteArray hash;
    do {
        quint32 words[4];
        QRandomGenerator::system()->fillRange(words);
        text = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
        hash = hashOf(text);
    } while (m_tokens.contains(hash));
    m_tokens.insert(hash, token);
    return text;
}

const TokenStore::Token *TokenStore::find(const QString &text) const
{
    // Expiry is not looked at here, so the caller must compare expiresMs. The pointer leads into
    // the table and must not be kept across issue or restore.
    const auto it = m_tokens.constFind(hashOf(text));
    return it == m_tokens.constEnd() ? nullptr : &it.value();
}
