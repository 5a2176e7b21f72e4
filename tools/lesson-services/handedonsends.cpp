#include "handedonsends.h"

namespace {

HandedOnSends::Id idOf(const QJsonValue &value)
{
    HandedOnSends::Id id;
    id.isText = value.isString();
    if (id.isText)
        id.text = value.toString();
    else
        id.number = value.toDouble();
    return id;
}

} // namespace

uint qHash(const HandedOnSends::Id &id, uint seed)
{
    return id.isText ? qHash(id.text, seed) : qHash(id.number, seed ^ 1u);
}

HandedOnSends::HandedOnSends(int maxSessions, int maxIdsPerSession)
    : m_maxSessions(qMax(1, maxSessions))
    , m_maxIdsPerSession(qMax(1, maxIdsPerSession))
{ }

bool HandedOnSends::remember(const QString &account, const QString &session, const QJsonValue &id, const QString &text)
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
    const Id sent = idOf(id);
    const uint textHash = qHash(text);
    auto known = entry.textHashes.find(sent);
    if (known != entry.textHashes.end()) {
        // The text must match too: an id used again for another text is new.
        if (*known == textHash)
            return false;
        *known = textHash;
        return true;
    }
    entry.textHashes.insert(sent, textHash);
    if (entry.ids.size() < size_t(m_maxIdsPerSession)) {
        entry.ids.push_back(sent);
    } else {
        entry.textHashes.remove(entry.ids[entry.next]);
        entry.ids[entry.next] = sent;
        entry.next = (entry.next + 1) % entry.ids.size();
    }
    return true;
}

int HandedOnSends::idCount(const QString &account, const QString &session) const
{
    return m_sessions.value(SessionKey(account, session)).textHashes.size();
}
