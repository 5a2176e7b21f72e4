#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// The tokens the back end hands out: a signalling token lets one account log
// in, a media token lets one uid join one channel; each until it expires.
// Only a token's hash is held, as a server keeps it in its database.
class TokenStore
{
public:
    enum Kind { Signalling, Media };

    struct Token
    {
        Kind kind = Signalling;
        QString account;
        QString channel;
        quint32 uid = 0;
        qint64 expiresMs = 0;
    };

    // The key a token's text is held under.
    static QByteArray hashOf(const QString &text);

    // Files the record under a new random text and returns that text. Tokens
    // expired by nowMs are forgotten once many have been issued.
    QString issue(const Token &token, qint64 nowMs);
    // The token's record, or null when the text names no token.
    const Token *find(const QString &text) const;

    // Every record by its hash, and a record kept from an earlier run.
    const QHash<QByteArray, Token> &byHash() const { return m_tokens; }
    void restore(const QByteArray &hash, const Token &token) { m_tokens.insert(hash, token); }

private:
    QHash<QByteArray, Token> m_tokens;
};
