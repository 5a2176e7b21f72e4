#pragma once

#include "status/loadreport.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class TavroServer;
class TavroSocket;

// Owns the process's status channel and, while a class runs, sends the
// machine-load report on it.
class WebsocketManager : public QObject
{
    Q_OBJECT
public:
    using ReportSource = std::function<LoadReport()>;
    static constexpr int kReportIntervalMs = 5000;

    // The process-wide manager on the provider's endpoint, reporting this
    // machine's figures and the current session's user and room.
    static WebsocketManager *instance();

    // source is asked for fresh figures at each report that goes out.
    WebsocketManager(std::unique_ptr<TavroServer> server, ReportSource source, int reportIntervalMs = kReportIntervalMs,
                     QObject *parent = nullptr);
    ~WebsocketManager() override;

    TavroSocket *socket() const { return m_socket.get(); }
    bool isReporting() const { return m_reportTimer.isActive(); }

    void connectSocket();
    // Starts the report when the channel is up and the report is not running
    // yet; a call while disconnected starts nothing.
    void starSendRealTimeSys();
    void stopSendRealTimeSys();

public slots:
    void sendRealTimeSys();

private:
    std::unique_ptr<TavroServer> m_server;
    std::unique_ptr<TavroSocket> m_socket; // declared after m_server: goes first
    const ReportSource m_source;
    const int m_reportIntervalMs;
    QTimer m_reportTimer;
};
