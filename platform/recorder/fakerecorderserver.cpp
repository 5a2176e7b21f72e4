/*
 * Plays the recorder's side of the local link for tests. Command texts arrive through a local
 * server, are stored and then signalled; reports go the other way through a client wrapper to the
 * reply server whose name is derived from this one.
 */
#include "fakerecorderserver.h"

#include "jsonwriter.h"
#include "localclientwrapper.h"
#include "localserverwrapper.h"
#include "recorderlink.h"

#include <QCoreApplication>

FakeRecorderServer::FakeRecorderServer(QObject *parent)
    : QObject(parent)
    , m_server(new LocalServerWrapper(this))
    , m_replies(new LocalClientWrapper(this))
{
    // Process id plus counter: the third object in process 4242 is "orbi-test-recorder-4242-3",
    // its reply server the same with ".reply".
    static int made = 0;
    m_serverName = QStringLiteral("orbi-test-recorder-%1-%2").arg(QCoreApplication::applicationPid()).arg(++made);
    connect(m_server, &LocalServerWrapper::signal_recvdata, this, [this](const QString &text) {
        // Stored before the signal, so a slot already finds the text in commands().
        m_commands << text;
        emit commandReceived(text);
    });
    connect(m_replies, &LocalClientWrapper::signal_sendresult, this,
            [this](int, int code) { emit replyDelivered(code == LocalClientWrapper::Acknowledged); });
}

FakeRecorderServer::~FakeRecorderServer() = default;

bool FakeRecorderServer::start()
{
    return m_server->startServer(m_serverName);
}

void FakeRecorderServer::stop()
{
    m_server->stopServer();
}

void FakeRecorderServer::sendPing()
{
    sendReply(QStringLiteral("ping"));
}

// The text is sent as given; encoding it is up to the caller.
void FakeRecorderServer::sendRecordFailed(const QString &errorStringBase64)
{
    JsonWriter writer;
    writer.insertString(QStringLiteral("command"), QStringLiteral("recordFailed"));
    writer.insertString(QStringLiteral("errorString"), errorStringBase64);
    sendReply(writer.toJsonString());
}

void FakeRecorderServer::sendReply(const QString &text)
{
    m_replies->sendDataToServer(recorderReplyServerName(m_serverName), text);
}
