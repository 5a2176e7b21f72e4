/*
 * Drives the connection state from two events that the transport reports, onConnected and
 * onDisConnect. A loss after a successful connection starts the single-shot reconnect timer, which
 * calls socketConnect; each further loss starts it again until a connection succeeds or the owner
 * closes. A first attempt that fails is not retried here.
 */
#include "status/tavrosocket.h"

#include "status/tavroserver.h"

TavroSocket::TavroSocket(TavroServer *server, bool autoReconnect, bool heartbeatEnabled, QObject *parent)
    : QObject(parent)
    , m_server(server)
    , m_autoReconnect(autoReconnect)
    , m_heartbeatEnabled(heartbeatEnabled)
{
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &TavroSocket::onHeartbeatTick);
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &TavroSocket::onReconnectDue);
}

void TavroSocket::socketDisConnect()
{
    m_closing = true;
    // Between two connections a reconnect may be armed: it must not reopen what
    // the owner closed, and no disconnection will come to finish the close.
    if (m_reconnectTimer.isActive()) {
        m_reconnectTimer.stop();
        m_reconnectArmed = false;
        m_state = Disconnected;
    }
}

void TavroSocket::onConnected()
{
    if (m_heartbeatEnabled && m_server)
        m_heartbeatTimer.start(m_server->heartbeatInterval());
    m_missed = 0;
    emit sigConnected();
    m_reconnectArmed = true;
    m_closing = false;
    m_state = Connected;
}

void TavroSocket::onDisConnect()
{
    m_heartbeatTimer.stop();
    // A close the owner asked for ends quietly, without sigDisConnected.
    if (m_closing) {
        m_reconnectArmed = false;
        m_state = Disconnected;
        return;
    }
    if (m_reconnectArmed && m_autoReconnect) {
        if (m_server)
            m_reconnectTimer.start(m_server->reconnectDelay());
        return;
    }
    emit sigDisConnected();
    m_state = Disconnected;
}

void TavroSocket::onHeartbeatTick()
{
    // With a limit of 3 and a 10 s interval, unanswered heartbeats go out at 10, 20 and 30 s, and
    // the tick at 40 s gives up.
    if (m_server && m_missed >= m_server->maxMissedHeartbeats()) {
        socketTimerout();
        emit sigHeartTimerout();
        m_heartbeatTimer.stop();
        return;
    }
    ++m_missed;
    sendHeartbeat();
}

void TavroSocket::onReconnectDue()
{
    // The state stays Reconnecting through repeated failures, so the signal goes out once per
    // outage.
    if (m_state != Reconnecting) {
        emit sigReConnecting();
        m_state = Reconnecting;
    }
    socketConnect();
}
