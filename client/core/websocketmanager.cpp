/*
 * Owns one socket to the given server and, while a timer runs, sends it a CPU report built from
 * what the report source returns at that tick. Connect first: starting the reports does nothing
 * until the socket says it is connected.
 */
#include "websocketmanager.h"

#include "statusrequest.h"
#include "tavrowebsocket.h"
#include "tavrowebsocketserver.h"

#include <QDebug>

WebsocketManager::WebsocketManager(std::unique_ptr<TavroServer> server, ReportSource source, int reportIntervalMs,
                                   QObject *parent)
    : QObject(parent)
    , m_server(std::move(server))
    , m_socket(std::make_unique<TavroWebSocket>(m_server.get(), true, true))
    , m_source(std::move(source))
    , m_reportIntervalMs(reportIntervalMs)
{
    connect(&m_reportTimer, &QTimer::timeout, this, &WebsocketManager::sendRealTimeSys);
}

WebsocketManager::~WebsocketManager()
{
    // Runs before the members go, so the server handed to the socket still exists.
    m_socket->socketDisConnect();
}

void WebsocketManager::connectSocket()
{
    m_socket->socketConnect();
}

void WebsocketManager::starSendRealTimeSys()
{
    if (m_socket->isConnected() && !m_reportTimer.isActive())
        m_reportTimer.start(m_reportIntervalMs);
    qDebug() << "starSendRealTimeSys";
}

void WebsocketManager::stopSendRealTimeSys()
{
    m_reportTimer.stop();
}

void WebsocketManager::sendRealTimeSys()
{
    // The timer runs on through a lost connection, so reports resume at the first tick after it
    // returns.
    if (!m_socket->isConnected())
        return;
    const QByteArray bytes = serializeRequest(buildCpuMonitorRequest(m_source().toJson()));
    m_socket->sendBinary(bytes.constData(), bytes.size());
}
