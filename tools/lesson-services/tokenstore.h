#pragma once

#include <QHash>
#include <QString>

// The tokens the back end hands out: a signalling token lets one account log
// in, a media token lets one uid join one channel; each until it expires.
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

    // Files the record under a new random text and returns that text. Tokens
    // expired by nowMs are forgotten once many have been issued.
    QString issue(const Token &token, qint64 nowMs);
    // The token's record, or null when the text names no token.
    const Token *find(const QString &text) const;

private:
    QHash<QString, Token> m_tokens;
};
