/*
 * Runs a local server on a second thread with its own event loop and gathers what arrives under a
 * mutex, so the test thread may read it at any moment. The constructor returns only once serve has
 * published the listening result and the loop, so both can be relied on from then on. The
 * destructor ends that loop and joins the thread; the server is destroyed on its own thread as
 * serve returns.
 */
#include "clientstandin.h"

#include "localserverwrapper.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>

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
                // Numbers start at 0: with m_silent at 2, connections 0 and 1 stay without an echo
                // and the third gets one.
                const int number = m_connections++;
                connect(socket, &QLocalSocket::readyRead, this, [this, socket, number] {
                    QByteArray &bytes = m_partial[socket];
                    bytes += socket->readAll();
                    // A message may come in several reads; bytes that do not yet end in a closing
                    // brace wait for the next one.
                    if (!bytes.endsWith('}'))
                        return;
                    // Recorded before the echo goes out, so a sender that has its echo finds the
                    // message in received().
                    m_record(QString::fromUtf8(bytes));
                    if (number >= m_silent)
                        socket->write(bytes);
                });
            }
        });
    }
    QLocalServer m_server;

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
    m_thread = std::thread([this, silentConnections] { serve(silentConnections); });
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition also covers a thread that was ready before this wait began.
    m_ready.wait(lock, [this] { return m_loop != nullptr; });
}

ClientStandIn::~ClientStandIn()
{
    // Queued, so that quit runs inside the loop; a direct call made before exec had started would
    // be lost.
    QMetaObject::invokeMethod(m_loop, "quit", Qt::QueuedConnection);
    m_thread.join();
}

// The server is made, runs and ends on the thread, and the thread's start,
// its end and what it records cross over by standard means only: the thread
// checker cannot see the locks inside Qt.
void ClientStandIn::serve(int silentConnections)
{
    QEventLoop loop;
    const auto record = [this](const QString &text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.append(text);
    };
    std::unique_ptr<QObject> server;
    bool listening = false;
    if (silentConnections < 0) {
        auto wrapper = std::make_unique<LocalServerWrapper>();
        QObject::connect(wrapper.get(), &LocalServerWrapper::signal_recvdata, wrapper.get(), record,
                         Qt::DirectConnection);
        listening = wrapper->startServer(m_name);
        server = std::move(wrapper);
    } else {
        auto raw = std::make_unique<RawServer>(silentConnections, record);
        listening = raw->m_server.listen(m_name);
        server = std::move(raw);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_listening = listening;
        m_loop = &loop;
    }
    m_ready.notify_all();
    loop.exec();
}

bool ClientStandIn::isListening() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_listening;
}

QStringList ClientStandIn::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}
