#pragma once

#include "linksilence.h"
#include "websocketsignallingservice.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>

class QWebSocket;

// The state of one client's link to the signalling relay. Lives on the
// service's thread; the service hands it every operation there.
class RelayConnection : public QObject
{
public:
    using Raise = std::function<void(const std::function<void(SignallingCallback *)> &)>;

    RelayConnection(const QUrl &url, const WebSocketSignallingService::Options &options, Raise raise);
    ~RelayConnection() override;

    void login(const QByteArray &account, const QByteArray &token, int paceMs);
    void logout();
    void join(const QByteArray &channel);
    void leave(const QByteArray &channel);
    void send(const QByteArray &channel, const QByteArray &message, const QByteArray &messageId);

private:
    enum class State {
        Idle, // no login wanted, or the last attempt failed
        Connecting, // a login waits for the link
        LoggingIn, // login sent
        LoggedIn,
    };
    struct QueuedSend
    {
        QByteArray channel;
        QByteArray message;
        QByteArray messageId;
    };

    void attemptLogin();
    void sendLogin();
    enum class Closing { Goodbye, LinkLost };

    void openSocket();
    void closeSocket(Closing closing = Closing::Goodbye);
    void onBeat();
    void onConnected();
    void onLinkLost();
    void onTextMessage(const QString &text);
    void onLoginSuccess();
    void sendOp(const QJsonObject &object);
    void sendNow(const QueuedSend &send);
    void flushQueued();
    void failQueued(int ecode);
    void failUnanswered();
    void failSends(const QList<QByteArray> &ids, int ecode);
    void scheduleReconnect();

    const QUrl m_url;
    const WebSocketSignallingService::Options m_options;
    const Raise m_raise;
    QWebSocket *m_socket = nullptr; // one per connection attempt
    State m_state = State::Idle;
    bool m_reconnecting = false; // a lost link is being restored
    QByteArray m_account;
    QByteArray m_token;
    // Named with every login, so that the relay knows the sends of this run
    // of the login across its links: a send repeated on the next link after
    // the last one went before its answer is not handed on twice. New after
    // a logout, when the sender's message ids start again.
    QString m_session;
    QByteArray m_channel; // wanted channel; rejoined after a reconnection
    bool m_joined = false;
    int m_paceMs = 0;
    QElapsedTimer m_lastAttempt;
    QTimer *m_loginTimer = nullptr; // paces the attempts
    QTimer *m_reconnectTimer = nullptr;
    QTimer *m_beatTimer = nullptr; // runs while a socket is open or opening
    QElapsedTimer m_clock;
    LinkSilence m_silence;
    quint32 m_reconnectAttempt = 0;
    QList<QueuedSend> m_queued;
    // Ids of the sends written on the current socket that the relay has not
    // answered yet, oldest first.
    QList<QByteArray> m_unanswered;
};
