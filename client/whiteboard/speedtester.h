#pragma once

#include <QObject>
#include <QStringList>

class PingProgram;

// A delay probe: pings its hosts in turn with the system's ping program and
// reports the delay in milliseconds (999 at most, and when nothing answered).
// It goes on to the next host only while the delays stay below 100 ms.
// Each ping blocks the thread it runs on for up to kPingTimeoutMs.
class SpeedTester : public QObject
{
    Q_OBJECT
public:
    // The ping program must outlive the tester.
    explicit SpeedTester(PingProgram *ping, QObject *parent = nullptr);

    static constexpr int kPingTimeoutMs = 10000;
    static constexpr int kNoDelay = 999;

    void setHosts(const QStringList &hosts) { m_hosts = hosts; }
    // With repeat set, a new round starts repeatIntervalMs after each result.
    void setRepeat(bool repeat, int repeatIntervalMs);

signals:
    void finished();
    void speedTestResult(int delayMilliseconds);

public slots:
    void doSpeedTest();

private:
    PingProgram *m_ping;
    QStringList m_hosts;
    int m_repeatIntervalMs = 0;
    bool m_repeat = false;
};
