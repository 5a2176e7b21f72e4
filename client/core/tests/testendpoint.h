#pragma once

#include "status/tavroserver.h"

// An endpoint on a local test server with timing short enough for a test.
class TestEndpoint : public TavroServer
{
public:
    TestEndpoint(quint16 port, int heartbeatMs, int maxMissed, int reconnectMs,
                 const QString &scheme = QStringLiteral("ws"))
        : m_url(QStringLiteral("%1://127.0.0.1:%2/chat").arg(scheme).arg(port))
        , m_heartbeatMs(heartbeatMs)
        , m_maxMissed(maxMissed)
        , m_reconnectMs(reconnectMs)
    { }

    QString name() const override { return QString(); }
    QUrl url() const override { return m_url; }
    int port() const override { return 0; }
    int heartbeatInterval() const override { return m_heartbeatMs; }
    int maxMissedHeartbeats() const override { return m_maxMissed; }
    int reconnectDelay() const override { return m_reconnectMs; }
    int openingTimeoutMs() const override { return m_openingMs; }
    // Generous unless a test is about the opening: a busy machine may be
    // slow to answer one.
    void setOpeningTimeoutMs(int openingMs) { m_openingMs = openingMs; }

private:
    const QUrl m_url;
    const int m_heartbeatMs;
    const int m_maxMissed;
    const int m_reconnectMs;
    int m_openingMs = 20000;
};
