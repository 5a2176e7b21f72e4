#pragma once

#include "instancepeer.h"

#include <QLockFile>

#include <memory>

class QLocalServer;
class QLocalSocket;

// The instance peer over a lock file and a local socket, both in the user's
// runtime folder (the socket in a folder of the user's alone under /tmp where
// its path there would not fit a socket's address). The first copy to take
// the lock listens; later copies connect to it.
// The socket only accepts the same user, and the name carries the user id, so
// different users (and copies installed in different folders) never meet.
class LocalPeer : public InstancePeer
{
    Q_OBJECT
public:
    // An empty appId stands for the program file's path.
    explicit LocalPeer(QObject *parent = nullptr, const QString &appId = QString());
    ~LocalPeer() override;

    bool isClient() override;
    bool sendMessage(const QString &message, int timeoutMs) override;

    // The socket's full path.
    QString socketName() const { return m_socketName; }

    // The name's last part: one per program path and user.
    static QString socketNameFor(const QString &appId);
    static QString runtimeDir();

    static constexpr int kConnectRetryWaitMs = 250;
    // A text longer than this is refused: no later copy sends anything near it.
    static constexpr quint32 kMaxMessageBytes = 1 << 20;
    // A connection that has not delivered its text by then is dropped, so a
    // stuck sender cannot hold a slot open.
    static constexpr int kReceiveTimeoutMs = 10000;

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket *socket);

    const QString m_socketName;
    QLockFile m_lock;
    QLocalServer *m_server = nullptr;
};
