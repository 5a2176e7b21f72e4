#include "clientstandin.h"

#include "localserverwrapper.h"

#include <QCoreApplication>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutexLocker>

namespace {

// Reads one JSON message per connection; echoes it from the n-th connection on.
class RawServer : public QObject
{
public:
    RawServer(int silentConnections, std::function<void(const QString &)> record)
        : m_server(this)
        , m_silent(silentConnections)
        , m_record(std::move(record))
    {
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *socket = m_server.nextPendingConnection()) {
                const int number = m_connections++;
                connect(socket, &QLocalSocket::readyRead, this, [this, socket, number] {
                    QByteArray &bytes = m_partial[socket];
                    bytes += socket->readAll();
                    if (!bytes.endsWith('}'))
                        return;
                    m_record(QString::fromUtf8(bytes));
                    if (number >= m_silent)
                        socket->write(bytes);
                });
            }
        });
    }
    QLocalServer m_server; // a child, so that it moves with this object

private:
    int m_silent;
    int m_connections = 0;
    std::function<void(const QString &)> m_record;
    QHash<QLocalSocket *, QByteArray> m_partial;
};

} // namespace

ClientStandIn::ClientStandIn(int silentConnections)
{
    static int counter = 0;
    m_name = QStringLiteral("orbi-client-standin-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    m_thread.start();
    const auto record = [this](const QString &text) {
        this->record(text);
    };
    if (silentConnections < 0) {
        auto *wrapper = new LocalServerWrapper;
        QObject::connect(wrapper, &LocalServerWrapper::signal_recvdata, wrapper, record, Qt::DirectConnection);
        m_server = wrapper;
    } else {
        m_server = new RawServer(silentConnections, record);
    }
    m_server->moveToThread(&m_thread);
    QMetaObject::invokeMethod(
        m_server,
        [this] {
            if (auto *wrapper = qobject_cast<LocalServerWrapper *>(m_server))
                m_listening = wrapper->startServer(m_name);
            else
                m_listening = static_cast<RawServer *>(m_server)->m_server.listen(m_name);
        },
        Qt::BlockingQueuedConnection);
}

ClientStandIn::~ClientStandIn()
{
    QMetaObject::invokeMethod(
        m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QStringList ClientStandIn::received() const
{
    QMutexLocker lock(&m_mutex);
    return m_received;
}

void ClientStandIn::record(const QString &text)
{
    QMutexLocker lock(&m_mutex);
    m_received.append(text);
}
