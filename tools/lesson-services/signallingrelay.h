#pragma once

#include "handedonsends.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class LinkOutbox;
class QWebSocket;
class ServiceState;
struct SignallingRequest;

// The signalling relay at "/signalling": accounts log in with a token the back
// end issued to them, join channels and send texts that reach every member of
// the channel, the sender included, in the order sent.
class SignallingRelay : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxTextBytes = 64 * 1024;
    // Longer messages end the link (the listener sets this limit).
    static constexpr quint64 kMaxMessageBytes = 1024 * 1024;
    // What may wait to be sent to one link (64 of the longest texts) before
    // the link is dropped.
    static constexpr qint64 kMaxQueuedBytes = 64 * (kMaxTextBytes + 1024);

    explicit SignallingRelay(ServiceState *state, QObject *parent = nullptr);

    // Serves a new link; the relay owns the socket from here on.
    void addLink(QWebSocket *socket);

    // Test controls.
    bool dropLink(const QString &account);
    void failNextLogins(int count, int code);
    void failNextSends(int count, int code);
    // The account's next `sends` texts are handed on without an answer, and
    // its link is dropped right after the last of them: a link that goes
    // while the relay's answers are on their way. With `holding`, only texts
    // that hold it count (a shape's move among the pointer's steps); the
    // others are answered as ever.
    void dropLinkAfterSends(const QString &account, int sends, const QString &holding = QString());

    // {"channels": {"<channel>": [{"account", "uid"}, ...]}, "accounts": [...],
    //  "droppedAfterSends": [{"account", "id", "handedOnTo": [...]}, ...],
    //  "repeatsAnswered": [{"account", "id"}, ...]}: the journals, newest last.
    QJsonObject toJson() const;

private:
    struct Link
    {
        LinkOutbox *outbox = nullptr; // a child of the socket
        QString account;
        quint32 uid = 0;
        QString session; // the client's, from its log-in; empty: none named
        bool loggedIn = false;
        QStringList channels;
    };

    void onText(QWebSocket *socket, const QString &text);
    void onGone(QWebSocket *socket);
    void refuse(QWebSocket *socket, const SignallingRequest &request, int code);

    void login(QWebSocket *socket, const SignallingRequest &request);
    void logout(QWebSocket *socket, int code);
    void join(QWebSocket *socket, const QString &channel);
    void leave(QWebSocket *socket, const QString &channel);
    void send(QWebSocket *socket, const SignallingRequest &request);

    // Removes the link from a channel and tells the other members.
    void removeFromChannel(QWebSocket *socket, const QString &channel);

    ServiceState *m_state;
    QHash<QWebSocket *, Link> m_links;
    QMap<QString, QList<QWebSocket *>> m_channels; // members in join order
    QHash<QString, QWebSocket *> m_accounts; // the link each account is logged in on
    int m_failLogins = 0;
    int m_failLoginCode = 0;
    int m_failSends = 0;
    int m_failSendCode = 0;
    struct DropAfterSends
    {
        int sends = 0;
        QString holding; // empty: every text counts
    };
    QHash<QString, DropAfterSends> m_dropAfterSends; // by account
    // What the test controls did and what a repeat came to, so that a test
    // driving whole clients can tell its fault was met; bounded, oldest out.
    static constexpr int kMaxJournal = 64;
    QList<QJsonObject> m_droppedAfterSends;
    QList<QJsonObject> m_repeatsAnswered;
    HandedOnSends m_handedOn;
};
