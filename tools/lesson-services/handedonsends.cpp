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

// The entry used least recently, once the map is full, is dropped to make room for `key`.
template<typename Map> typename Map::iterator findOrMakeRoom(Map &map, const QString &key, int maxSize)
{
    auto found = map.find(key);
    if (found != map.end())
        return found;
    if (map.size() >= maxSize) {
        auto oldest = map.begin();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (it->lastUse < oldest->lastUse)
                oldest = it;
        }
        map.erase(oldest);
    }
    return map.insert(key, typename Map::mapped_type());
}

} // namespace

uint qHash(const HandedOnSends::Id &id, uint seed)
{
    return id.isText ? qHash(id.text, seed) : qHash(id.number, seed ^ 1u);
}

HandedOnSends::HandedOnSends(int maxAccounts, int maxSessionsPerAccount, int maxIdsPerSession)
    : m_maxAccounts(qMax(1, maxAccounts))
    , m_maxSessionsPerAccount(qMax(1, maxSessionsPerAccount))
    , m_maxIdsPerSession(qMax(1, maxIdsPerSession))
{ }

bool HandedOnSends::remember(const QString &account, const QString &session, const QJsonValue &id, const QString &text)
{
    Account &sender = findOrMakeRoom(m_accounts, account, m_maxAccounts).value();
    sender.lastUse = ++m_uses;
    Session &entry = findOrMakeRoom(sender.sessions, session, m_maxSessionsPerAccount).value();
    entry.lastUse = m_uses;
    return rememberIn(entry, id, text);
}

bool HandedOnSends::rememberIn(Session &entry, const QJsonValue &id, const QString &text)
{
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

int HandedOnSends::sessionCount(const QString &account) const
{
    return m_accounts.value(account).sessions.size();
}

int HandedOnSends::idCount(const QString &account, const QString &session) const
{
    return m_accounts.value(account).sessions.value(session).textHashes.size();
}
