#pragma once

#include <QHash>
#include <QJsonValue>
#include <QString>

#include <vector>

// The sends the signalling relay has handed on to a channel, per log-in
// session of an account. A client whose link goes before the relay's answer
// reaches it sends the same text again, under the same id, on its next link
// of the same session; remembering what was handed on lets the relay answer
// that repeat without the channel getting the text twice. A session is the
// client's own name for one run of its log-in (kept across its reconnections,
// new after a log-out or in a new process), so ids that start again in a new
// session are never taken for repeats.
//
// Bounded: the newest ids of each session, the sessions each account used
// last, and the accounts used last.
class HandedOnSends
{
public:
    // Each account's memory is its own, so that no account, however many
    // sessions it goes through, pushes out another's. Only the number of
    // accounts bounds the whole: when it is reached, the account that sent
    // nothing for the longest is forgotten, as the least likely to repeat a
    // send (a repeat follows its first sending within seconds).
    static constexpr int kMaxAccounts = 64;
    // A repeat comes on the next link of the session it was sent in, so the
    // account's newest session is the one that matters; a few more cover a
    // client that logs in again at once.
    static constexpr int kMaxSessionsPerAccount = 4;
    // A repeat follows its first sending within the link's silence limit and
    // a reconnection: some seconds of a client's sends, at most 50 a second
    // but for the pieces of a long batch. More ids cost the relay's cache on
    // every command.
    static constexpr int kMaxIdsPerSession = 1024;

    explicit HandedOnSends(int maxAccounts = kMaxAccounts, int maxSessionsPerAccount = kMaxSessionsPerAccount,
                           int maxIdsPerSession = kMaxIdsPerSession);

    // Remembers that the session hands this text on under this id; false,
    // changing nothing, when it did so already: the send is a repeat. Two
    // look-ups a send (account, then session), for the relay asks for every
    // command.
    bool remember(const QString &account, const QString &session, const QJsonValue &id, const QString &text);

    int accountCount() const { return m_accounts.size(); }
    int sessionCount(const QString &account) const;
    int idCount(const QString &account, const QString &session) const;

    // A send's id as a client gives it: a text and a number of the same
    // digits are different ids.
    struct Id
    {
        bool isText = false;
        QString text;
        double number = 0;
        bool operator==(const Id &other) const
        {
            return isText == other.isText && (isText ? text == other.text : number == other.number);
        }
    };

private:
    struct Session
    {
        QHash<Id, uint> textHashes; // by id
        // In the order remembered; once full, a ring whose oldest is at next.
        std::vector<Id> ids;
        size_t next = 0;
        quint64 lastUse = 0;
    };
    struct Account
    {
        QHash<QString, Session> sessions;
        quint64 lastUse = 0;
    };

    bool rememberIn(Session &session, const QJsonValue &id, const QString &text);

    const int m_maxAccounts;
    const int m_maxSessionsPerAccount;
    const int m_maxIdsPerSession;
    QHash<QString, Account> m_accounts;
    quint64 m_uses = 0;
};

uint qHash(const HandedOnSends::Id &id, uint seed = 0);
