#include "localpeer.h"

#include "localsocketpath.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <unistd.h>

namespace {

const char kAck[] = "ack";
constexpr int kAckSize = 3;

// The per-connection receive buffer lives on the socket itself.
const char kBufferProperty[] = "peerBuffer";

// The socket's path: beside the lock where it fits a socket's address,
// else a short one of this user's alone (a runtime folder may be deep).
QString socketPathFor(const QString &name)
{
    QString error;
    const QString path = localSocketPath(LocalPeer::runtimeDir(), name, &error);
    if (!error.isEmpty())
        qWarning("LocalPeer: no short place for the socket: %s", qPrintable(error));
    return path;
}

} // namespace

QString LocalPeer::socketNameFor(const QString &appId)
{
    const QString id = appId.isEmpty() ? QCoreApplication::applicationFilePath() : appId;
    // A few letters of the program name keep the files recognisable in the
    // temporary folder; the hash makes the name unique per path.
    QString readable = id.section(QLatin1Char('/'), -1);
    readable.remove(QRegularExpression(QStringLiteral("[^a-zA-Z]")));
    readable.truncate(8);
    const QByteArray hash = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("orbi-%1-%2-%3").arg(readable, QString::fromLatin1(hash)).arg(::getuid(), 0, 16);
}

QString LocalPeer::runtimeDir()
{
    // The user's own runtime folder: in a shared temporary folder another
    // user could plant a lock file of our name and keep the client out.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

LocalPeer::LocalPeer(QObject *parent, const QString &appId)
    : InstancePeer(parent)
    , m_socketName(socketPathFor(socketNameFor(appId)))
    , m_lock(runtimeDir() + QLatin1Char('/') + socketNameFor(appId) + QStringLiteral(".lock"))
{
    // A lock is stale only when its owner process is gone, however old it is.
    m_lock.setStaleLockTime(0);
}

LocalPeer::~LocalPeer() = default;

bool LocalPeer::isClient()
{
    if (m_lock.isLocked())
        return false;
    if (!m_lock.tryLock(0)) {
        if (m_lock.error() == QLockFile::LockFailedError)
            return true;
        // Unable to use the lock at all: better to run unguarded than never.
        qWarning("LocalPeer: cannot use the instance lock (error %d); running without single-instance check",
                 int(m_lock.error()));
        return false;
    }

    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock, any socket file of that name is left over from a
    // copy that died; it would make listen fail.
    QLocalServer::removeServer(m_socketName);
    if (!m_server->listen(m_socketName))
        qWarning("LocalPeer: cannot listen on %s: %s", qPrintable(m_socketName), qPrintable(m_server->errorString()));
    connect(m_server, &QLocalServer::newConnection, this, &LocalPeer::onNewConnection);
    return false;
}

bool LocalPeer::sendMessage(const QString &message, int timeoutMs)
{
    if (!isClient())
        return false;

    QLocalSocket socket;
    bool connected = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        socket.connectToServer(m_socketName);
        connected = socket.waitForConnected(timeoutMs / 2);
        if (connected || attempt == 1)
            break;
        QThread::msleep(kConnectRetryWaitMs);
    }
    if (!connected)
        return false;

    const QByteArray bytes = message.toUtf8();
    QDataStream stream(&socket);
    stream.writeBytes(bytes.constData(), uint(bytes.size()));
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;

    // The reply may arrive in pieces; the whole read shares one time-out.
    QDeadlineTimer deadline(timeoutMs);
    while (socket.bytesAvailable() < kAckSize) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    return socket.read(kAckSize) == QByteArray(kAck, kAckSize);
}

void LocalPeer::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        QTimer::singleShot(kReceiveTimeoutMs, socket, [socket] {
            if (socket->property(kBufferProperty).isValid())
                socket->abort();
        });
        socket->setProperty(kBufferProperty, QByteArray());
    }
}

void LocalPeer::onReadyRead(QLocalSocket *socket)
{
    QVariant stored = socket->property(kBufferProperty);
    if (!stored.isValid())
        return; // already answered
    QByteArray buffer = stored.toByteArray() + socket->readAll();

    if (buffer.size() < int(sizeof(quint32))) {
        socket->setProperty(kBufferProperty, buffer);
        return;
    }
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    if (length > kMaxMessageBytes) {
        qWarning("LocalPeer: refused a message of %u bytes", length);
        socket->setProperty(kBufferProperty, QVariant());
        socket->abort();
        return;
    }
    if (quint32(buffer.size()) - sizeof(quint32) < length) {
        socket->setProperty(kBufferProperty, buffer);
        return;
    }

    const QString message = QString::fromUtf8(buffer.constData() + sizeof(quint32), int(length));
    socket->setProperty(kBufferProperty, QVariant());
    socket->write(kAck, kAckSize);
    socket->flush();
    socket->disconnectFromServer();
    emit messageReceived(message);
}
