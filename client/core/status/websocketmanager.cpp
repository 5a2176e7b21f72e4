/*
 * Holds the status channel and sends load reports on it by timer. At each tick sendRealTimeSys
 * asks the source for a report, turns it into JSON, wraps that in a request and hands the
 * serialized bytes to the socket, which frames them. Connecting does not start the reports:
 * starSendRealTimeSys has to be called once the channel is up.
 */
#include "status/websocketmanager.h"

#include "session/sessioninfo.h"
#include "status/statusrequest.h"
#include "status/tavrowebsocket.h"
#include "status/tavrowebsocketserver.h"
#include "system/tavrogetsysinfo.h"

#include <QDebug>

namespace {

LoadReport currentLoadReport()
{
    tavroGetSysInfo *sysInfo = tavroGetSysInfo::instance();
    LoadReport report;
    // Both CPU figures cover the time since their previous reading on this shared object, so
    // another caller reading them shortens the span reported here.
    report.sysCpuOccupy = sysInfo->systemCpuUsage();
    report.appCpuOccupy = sysInfo->processCpuUsage();
    report.sysMemTotal = sysInfo->totalMemoryMB();
    report.sysMemFree = sysInfo->availableMemoryMB();
    report.appMemOccupy = sysInfo->processMemoryMB();
    // Without a session the ids stay empty and the report still goes out.
    if (const SessionData *session = SessionInfo::instance()->data()) {
        report.userId = session->userId;
        report.roomId = session->roomId;
    }
    return report;
}

} // namespace

WebsocketManager *WebsocketManager::instance()
{
    static WebsocketManager manager(std::make_unique<TavroWebSocketServer>(), currentLoadReport);
    return &manager;
}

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
    // The timer keeps running while the link is down, so reports resume after a reconnect.
    // Returning before m_source is called also leaves the CPU baselines untouched.
    if (!m_socket->isConnected())
        return;
    const QByteArray bytes = serializeRequest(buildCpuMonitorRequest(m_source().toJson()));
    m_socket->sendBinary(bytes.constData(), bytes.size());
}
