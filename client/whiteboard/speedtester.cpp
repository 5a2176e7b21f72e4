#include "speedtester.h"

#include "log/tavrolog.h"
#include "pingoutput.h"
#include "pingprogram.h"

#include <QDebug>
#include <QTimer>

SpeedTester::SpeedTester(PingProgram *ping, QObject *parent)
    : QObject(parent)
    , m_ping(ping)
{ }

void SpeedTester::setRepeat(bool repeat, int repeatIntervalMs)
{
    m_repeat = repeat;
    m_repeatIntervalMs = qMax(0, repeatIntervalMs);
}

void SpeedTester::doSpeedTest()
{
    int delay = kNoDelay;
    for (const QString &host : qAsConst(m_hosts)) {
        // A host that reads as options could change what ping does.
        if (host.startsWith(QLatin1Char('-'))) {
            TLOG_ERROR(QStringLiteral("refused host %1: it starts with \"-\"").arg(host));
            break;
        }
        if (!m_ping)
            break;
        const PingProgram::Result result = m_ping->ping(host, kPingTimeoutMs);
        const QString output = QString::fromLocal8Bit(result.output);
        const PingDelayReading reading = readPingDelay(output);
        if (reading.status == PingDelayReading::NoFigure) {
            qDebug().noquote() << "SpeedTester::doSpeedTest():connect " + host + " failed:" + output;
            TLOG_ERROR(QStringLiteral("connect ") + host + QStringLiteral(" failed:") + output);
            break;
        }
        if (reading.status == PingDelayReading::BadFigure) {
            TLOG_ERROR(QStringLiteral("unreadable delay from %1:%2").arg(host, output));
            break;
        }
        delay = reading.delayMs;
        if (delay >= 100)
            break;
    }
    emit speedTestResult(qMin(delay, kNoDelay));
    if (m_repeat)
        QTimer::singleShot(m_repeatIntervalMs, this, &SpeedTester::doSpeedTest);
    else
        emit finished();
}
