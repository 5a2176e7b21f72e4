#include "handedonsends.h"

namespace {

// A text id and a number id of the same digits are different ids.
QString idKey(const QJsonValue &id)
{
    if (id.isString())
        return QLatin1Char('s') + id.toString();
    return QLatin1Char('n') + QString::number(id.toDouble(), 'g', 17);
}

} // namespace

HandedOnSends::HandedOnSends(int maxSessions, int maxIdsPerSession)
    : m_maxSessions(qMax(1, maxSessions))
    , m_maxIdsPerSession(qMax(1, maxIdsPerSession))
{ }

bool HandedOnSends::contains(const QString &account, const QString &session, const QJsonValue &id,
                             const QString &text) const
{
    const auto found = m_sessions.constFind(SessionKey(account, session));
    if (found == m_sessions.constEnd())
        return false;
    const auto hash = found->textHashes.constFind(idKey(id));
    // The text must match too: an id used again for another text is new.
    return hash != found->textHashes.constEnd() && *hash == qHash(text);
}

void HandedOnSends::remember(const QString &account, const QString &session, const QJsonValue &id, const QString &text)
{
    const SessionKey key(account, session);
    auto found = m_sessions.find(key);
    if (found == m_sessions.end()) {
        if (m_sessions.size() >= m_maxSessions) {
            auto oldest = m_sessions.begin();
            for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
                if (it->lastUse < oldest->lastUse)
                    oldest = it;
            }
            m_sessions.erase(oldest);
        }
        found = m_sessions.insert(key, Session());
    }
    Session &entry = found.value();
    entry.lastUse = ++m_uses;
    const QString name = idKey(id);
    if (!entry.textHashes.contains(name)) {
        entry.ids.enqueue(name);
        if (entry.ids.size() > m_maxIdsPerSession)
            entry.textHashes.remove(entry.ids.dequeue());
    }
    entry.textHashes.insert(name, qHash(text));
}

int HandedOnSends::idCount(const QString &account, const QString &session) const
{
    return m_sessions.value(SessionKey(account, session)).textHashes.size();
}
