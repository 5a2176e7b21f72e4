/*
 * Turns the raw readings of a SysProbe into text facts and whole-number figures. The constructor
 * fills the text facts once, apart from the OpenGL entry, which summary refreshes before joining
 * them all; memory, disk and screen figures are read anew at each call. The two CPU methods work
 * on differences, each against its own stored sample, so calling one more often shortens the span
 * it measures. A number the probe cannot supply is returned as 0.
 */
#include "system/tavrogetsysinfo.h"

#include "session/apppaths.h"
#include "sysprobe.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>

#include <cstdarg>
#include <cstdio>

namespace {

// Indexed by the same fact number as m_info, so the names must stay in the order of the enum;
// summary prints them as spelled here.
const char *const kFactNames[tavroGetSysInfo::FactCount] = {
    "CPUType",         "MemorySize", "SystemName", "SystemArchitecture", "SystemVerion", "SystemVersionName",
    "SystemSPVersion", "HostName",   "IP",         "Resolution",         "OpenGLVer",    "MacAddress",
};

void consolePrint(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    // Output to a pipe or a file is buffered, so without the flush the line could show up much
    // later.
    std::fflush(stdout);
}

QScreen *primaryScreen()
{
    // Without a GUI application object there is no screen to ask for, and callers have to handle
    // null.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return nullptr;
    return QGuiApplication::primaryScreen();
}

int toMiB(quint64 bytes)
{
    // Shifting by 20 divides by 1048576 and rounds down, so 1.5 MiB becomes 1.
    return int(bytes >> 20);
}

} // namespace

tavroGetSysInfo *tavroGetSysInfo::instance()
{
    static tavroGetSysInfo info(createSysProbe());
    return &info;
}

tavroGetSysInfo::tavroGetSysInfo(std::unique_ptr<SysProbe> probe, QObject *parent)
    : QObject(parent)
    , m_probe(std::move(probe))
{
    probeFacts();
    // This first sample lets the first systemCpuUsage call measure the time since construction.
    if (const auto times = m_probe->machineTimes()) {
        m_lastIdle = times->idle;
        m_lastKernel = times->kernel;
        m_lastUser = times->user;
    }
}

tavroGetSysInfo::~tavroGetSysInfo() = default;

void tavroGetSysInfo::probeFacts()
{
    m_info[CPUType] = m_probe->processorName();

    if (const auto memory = m_probe->memory())
        m_info[MemorySize]
            = QStringLiteral("%1MB/%2MB").arg(toMiB(memory->availableBytes)).arg(toMiB(memory->totalBytes));

    m_info[SystemName] = m_probe->productVersion();
    consolePrint("System Name: %s\n", m_info[SystemName].toUtf8().constData());

    m_info[SystemArchitecture] = m_probe->is64BitSystem() ? QStringLiteral("x64") : QStringLiteral("x86");

    if (const auto version = m_probe->kernelVersion()) {
        // Only the low 16 bits of the build number are shown: 65537 prints as 1.
        m_info[SystemVerion]
            = QStringLiteral("%1.%2.%3").arg(version->major).arg(version->minor).arg(version->build & 0xffff);
    } else {
        m_info[SystemVerion] = QStringLiteral("Get Error");
        consolePrint("System Version: Get Error Error");
    }

    m_info[SystemVersionName] = m_probe->productName();

    m_info[SystemSPVersion] = m_probe->servicePack();
    if (m_info[SystemSPVersion].isEmpty())
        qDebug().noquote() << "Services Pack: Not Install ";
    else
        qDebug().noquote() << "Services Pack: " + m_info[SystemSPVersion];

    m_info[HostName] = m_probe->hostName();
    const QList<QHostAddress> addresses = m_probe->hostAddresses(m_info[HostName]);
    // The first IPv4 address that is not loopback wins; if there is none, the entry stays blank.
    for (const QHostAddress &address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) {
            m_info[IP] = address.toString();
            break;
        }
    }
    qDebug().noquote() << "HostName:" << m_info[HostName] << "IP:" << m_info[IP];

    if (QScreen *screen = primaryScreen()) {
        // The available area leaves out space reserved by panels, so it can be smaller than what
        // screenSize returns.
        const QRect available = screen->availableGeometry();
        m_info[Resolution] = QStringLiteral("%1*%2").arg(available.width()).arg(available.height());
    }

    m_info[MacAddress] = m_probe->primaryHardwareAddress().remove(QLatin1Char(':'));
}

QString tavroGetSysInfo::openGLText() const
{
    const auto flags = m_probe->openGLVersionFlags();
    return flags ? QString::number(*flags) : QStringLiteral("Unsupported");
}

QString tavroGetSysInfo::summary()
{
    // probeFacts leaves this entry unset, so it has to be filled before the loop below.
    m_info[OpenGLVer] = openGLText();
    // Joined piece by piece: a fact holding "%1" must come out as written.
    QString text;
    for (int i = 0; i < FactCount; ++i) {
        if (i > 0)
            text += QLatin1Char('\t');
        text += QLatin1String(kFactNames[i]) + QLatin1Char(':') + m_info[i];
    }
    return text;
}

QString tavroGetSysInfo::hostAndIp() const
{
    return m_info[HostName] + QLatin1Char('(') + m_info[IP] + QLatin1Char(')');
}

QSize tavroGetSysInfo::screenSize() const
{
    QScreen *screen = primaryScreen();
    return screen ? screen->geometry().size() : QSize();
}

int tavroGetSysInfo::totalMemoryMB() const
{
    const auto memory = m_probe->memory();
    return memory ? toMiB(memory->totalBytes) : 0;
}

int tavroGetSysInfo::availableMemoryMB() const
{
    const auto memory = m_probe->memory();
    return memory ? toMiB(memory->availableBytes) : 0;
}

int tavroGetSysInfo::openGLVersionFlags() const
{
    // A failed reading gives 0, the same value as a machine without OpenGL.
    return m_probe->openGLVersionFlags().value_or(0);
}

qint64 tavroGetSysInfo::diskFreeMB() const
{
    return qint64(m_probe->diskFreeBytes(appDataDir()).value_or(0) >> 20);
}

int tavroGetSysInfo::processMemoryMB() const
{
    return toMiB(m_probe->processMemoryBytes().value_or(0));
}

int tavroGetSysInfo::systemCpuUsage()
{
    const auto times = m_probe->machineTimes();
    if (!times)
        return 0;
    // Signed differences: a counter that went back (a reset) must not turn
    // into a huge unsigned figure.
    const qint64 total = qint64(times->kernel - m_lastKernel) + qint64(times->user - m_lastUser);
    // The counters have not moved, so there is nothing to divide by. Returning before the samples
    // are stored keeps the old baseline for the next call.
    if (total == 0)
        return 0;
    const qint64 idle = qint64(times->idle - m_lastIdle);
    m_lastIdle = times->idle;
    m_lastKernel = times->kernel;
    m_lastUser = times->user;
    // The new samples are already stored at this point, so a counter reset costs one reading of 0
    // and the next call measures from the new values.
    if (total < 0 || idle < 0)
        return 0;
    // Kernel time includes idle time, so idle is taken off the sum. If kernel grows by 800, user
    // by 200 and idle by 700, then total is 1000, busy is 300 and the result is 30. The bound
    // keeps the result within 0 to 100 when idle grew by more than the total.
    const qint64 busy = qBound<qint64>(0, total - idle, total);
    return int(busy * 100.0 / double(total));
}

int tavroGetSysInfo::processCpuUsage()
{
    // -1 marks a count not asked for yet; later calls reuse the answer.
    if (m_processorCount == -1)
        m_processorCount = m_probe->processorCount();
    if (m_processorCount <= 0)
        return 0;
    const quint64 now = m_probe->clockNow();
    const auto cpuTime = m_probe->processCpuTime();
    if (!cpuTime)
        return 0;
    // Sharing the time among the processors makes 100 mean all of them busy: one full thread on
    // four processors reads as about 25.
    const quint64 cpu = *cpuTime / quint64(m_processorCount);
    // The first successful call only sets the baseline and returns 0, since the constructor takes
    // no process sample.
    if (!m_hasProcessSample) {
        m_lastProcessCpuTime = cpu;
        m_lastSampleTime = now;
        m_hasProcessSample = true;
        return 0;
    }
    const qint64 elapsed = qint64(now - m_lastSampleTime);
    if (elapsed == 0)
        return 0;
    const qint64 used = qint64(cpu - m_lastProcessCpuTime);
    m_lastProcessCpuTime = cpu;
    m_lastSampleTime = now;
    if (elapsed < 0 || used < 0)
        return 0;
    // Adding half of elapsed rounds to the nearest percent: used 1 of elapsed 8 gives 104 / 8 =
    // 13, where plain division gives 12. The two clocks are read one after the other, so used can
    // slightly exceed elapsed, and the cap holds the result at 100.
    return int(qMin<qint64>(100, (used * 100 + elapsed / 2) / elapsed));
}
