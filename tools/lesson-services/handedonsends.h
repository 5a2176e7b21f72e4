#pragma once

#include <QHash>
#include <QJsonValue>
#include <QPair>
#include <QQueue>
#include <QString>

// The sends the signalling relay has handed on to a channel, per log-in
// session of an account. A client whose link goes before the relay's answer
// reaches it sends the same text again, under the same id, on its next link
// of the same session; remembering what was handed on lets the relay answer
// that repeat without the channel getting the text twice. A session is the
// client's own name for one run of its log-in (kept across its reconnections,
// new after a log-out or in a new process), so ids that start again in a new
// session are never taken for repeats.
//
// Bounded: the newest ids of each session, and the sessions used last.
class HandedOnSends
{
public:
    static constexpr int kMaxSessions = 64;
    static constexpr int kMaxIdsPerSession = 4096;

    explicit HandedOnSends(int maxSessions = kMaxSessions, int maxIdsPerSession = kMaxIdsPerSession);

    // True when the session handed this text on under this id already.
    bool contains(const QString &account, const QString &session, const QJsonValue &id, const QString &text) const;
    void remember(const QString &account, const QString &session, const QJsonValue &id, const QString &text);

    int sessionCount() const { return m_sessions.size(); }
    int idCount(const QString &account, const QString &session) const;

private:
    using SessionKey = QPair<QString, QString>; // account, session
    struct Session
    {
        QHash<QString, size_t> textHashes; // by id
        QQueue<QString> ids; // oldest first
        quint64 lastUse = 0;
    };

    const int m_maxSessions;
    const int m_maxIdsPerSession;
    QHash<SessionKey, Session> m_sessions;
    quint64 m_uses = 0;
};
