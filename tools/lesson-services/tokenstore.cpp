#include "tokenstore.h"

#include <QRandomGenerator>

QString TokenStore::issue(const Token &token)
{
    QString text;
    do {
        quint32 words[4];
        QRandomGenerator::system()->fillRange(words);
        text = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
    } while (m_tokens.contains(text));
    m_tokens.insert(text, token);
    return text;
}

const TokenStore::Token *TokenStore::find(const QString &text) const
{
    const auto it = m_tokens.constFind(text);
    return it == m_tokens.constEnd() ? nullptr : &it.value();
}
