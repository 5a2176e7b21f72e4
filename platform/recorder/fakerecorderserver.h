#pragma once

#include <QObject>
#include <QStringList>

class LocalServerWrapper;
class LocalClientWrapper;

// A recorder for tests: owns a server name of the test's own, keeps every
// command text it receives, and sends the recorder's reports back.
class FakeRecorderServer : public QObject
{
    Q_OBJECT
public:
    explicit FakeRecorderServer(QObject *parent = nullptr);
    ~FakeRecorderServer() override;

    // A name unique to this process and object; false when it cannot listen.
    bool start();
    void stop();
    QString serverName() const { return m_serverName; }

    QStringList commands() const { return m_commands; }
    void clearCommands() { m_commands.clear(); }

    // Sends to the client's reply server, in order; each outcome arrives as
    // replyDelivered.
    void sendPing();
    void sendRecordFailed(const QString &errorStringBase64);
    void sendReply(const QString &text);

signals:
    void commandReceived(const QString &text);
    void replyDelivered(bool acknowledged);

private:
    LocalServerWrapper *m_server;
    LocalClientWrapper *m_replies;
    QString m_serverName;
    QStringList m_commands;
};
