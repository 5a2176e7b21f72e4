#include "linuxsysprobe.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QOpenGLContext>
#include <QRegularExpression>
#include <QSysInfo>

#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr quint64 kUnitsPerSecond = 10000000; // 100-ns units

// /proc files report a size of 0, so they are read until the end.
QByteArray readProcFile(const char *path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

std::optional<quint64> meminfoKiB(const QByteArray &text, const QByteArray &key)
{
    for (const QByteArray &line : text.split('\n')) {
        if (!line.startsWith(key + ':'))
            continue;
        const QList<QByteArray> fields = line.mid(key.size() + 1).simplified().split(' ');
        bool ok = false;
        const quint64 value = fields.value(0).toULongLong(&ok);
        if (ok)
            return value;
    }
    return std::nullopt;
}

} // namespace

std::unique_ptr<SysProbe> createSysProbe()
{
    return std::make_unique<LinuxSysProbe>();
}

SystemCommand systemDescriptionCommand()
{
    return {QStringLiteral("lscpu"), {}};
}

std::optional<MachineTimes> LinuxSysProbe::parseProcStat(const QByteArray &text, long ticksPerSecond)
{
    if (ticksPerSecond <= 0)
        return std::nullopt;
    const QByteArray firstLine = text.left(text.indexOf('\n'));
    const QList<QByteArray> fields = firstLine.simplified().split(' ');
    // cpu user nice system idle [iowait irq softirq ...]
    if (fields.size() < 5 || fields.at(0) != "cpu")
        return std::nullopt;
    quint64 ticks[7] = {};
    for (int i = 0; i < 7 && i + 1 < fields.size(); ++i) {
        bool ok = false;
        ticks[i] = fields.at(i + 1).toULongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    const quint64 unitsPerTick = kUnitsPerSecond / quint64(ticksPerSecond);
    const quint64 user = ticks[0] + ticks[1];
    const quint64 idle = ticks[3] + ticks[4];
    const quint64 system = ticks[2] + ticks[5] + ticks[6];
    MachineTimes times;
    times.idle = idle * unitsPerTick;
    times.kernel = (system + idle) * unitsPerTick;
    times.user = user * unitsPerTick;
    return times;
}

std::optional<MemoryFigures> LinuxSysProbe::parseMemInfo(const QByteArray &text)
{
    const std::optional<quint64> total = meminfoKiB(text, "MemTotal");
    std::optional<quint64> available = meminfoKiB(text, "MemAvailable");
    if (!available) // kernels before 3.14
        available = meminfoKiB(text, "MemFree");
    if (!total || !available)
        return std::nullopt;
    return MemoryFigures {*total * 1024, *available * 1024};
}

QString LinuxSysProbe::parseCpuInfo(const QByteArray &text)
{
    for (const QByteArray &line : text.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed() == "model name")
            return QString::fromUtf8(line.mid(colon + 1).trimmed());
    }
    return QString();
}

std::optional<OsVersion> LinuxSysProbe::parseKernelRelease(const QString &release)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d+)\\.(\\d+)(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = pattern.match(release);
    if (!match.hasMatch())
        return std::nullopt;
    return OsVersion {match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()};
}

int LinuxSysProbe::openGLFlagsFor(int major, int minor, bool isEs)
{
    if (isEs) {
        if (major >= 2)
            return 0x800;
        return major == 1 ? (minor >= 1 ? 0x80 | 0x200 : 0x80) : 0;
    }
    struct Bit
    {
        int major;
        int minor;
        int flag;
    };
    static constexpr Bit bits[] = {
        {1, 1, 0x1},    {1, 2, 0x2},     {1, 3, 0x4},     {1, 4, 0x8},     {1, 5, 0x10},
        {2, 0, 0x20},   {2, 1, 0x40},    {3, 0, 0x1000},  {3, 1, 0x2000},  {3, 2, 0x4000},
        {3, 3, 0x8000}, {4, 0, 0x10000}, {4, 1, 0x20000}, {4, 2, 0x40000}, {4, 3, 0x80000},
    };
    int flags = 0;
    for (const Bit &bit : bits) {
        if (major > bit.major || (major == bit.major && minor >= bit.minor))
            flags |= bit.flag;
    }
    return flags;
}

QString LinuxSysProbe::processorName()
{
    return parseCpuInfo(readProcFile("/proc/cpuinfo"));
}

int LinuxSysProbe::processorCount()
{
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? int(count) : 0;
}

std::optional<MemoryFigures> LinuxSysProbe::memory()
{
    return parseMemInfo(readProcFile("/proc/meminfo"));
}

std::optional<quint64> LinuxSysProbe::processMemoryBytes()
{
    // statm: size resident shared ... in pages
    const QList<QByteArray> fields = readProcFile("/proc/self/statm").simplified().split(' ');
    bool ok = false;
    const quint64 pages = fields.value(1).toULongLong(&ok);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (!ok || pageSize <= 0)
        return std::nullopt;
    return pages * quint64(pageSize);
}

std::optional<quint64> LinuxSysProbe::diskFreeBytes(const QString &path)
{
    QFileInfo info(path);
    QString existing = info.absoluteFilePath();
    while (!QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).absolutePath();
        if (parent == existing)
            return std::nullopt;
        existing = parent;
    }
    struct statvfs figures
    {
    };
    if (statvfs(QFile::encodeName(existing).constData(), &figures) != 0)
        return std::nullopt;
    return quint64(figures.f_bfree) * quint64(figures.f_frsize);
}

std::optional<MachineTimes> LinuxSysProbe::machineTimes()
{
    return parseProcStat(readProcFile("/proc/stat"), sysconf(_SC_CLK_TCK));
}

std::optional<quint64> LinuxSysProbe::processCpuTime()
{
    struct rusage usage
    {
    };
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return std::nullopt;
    auto units = [](const timeval &tv) {
        return quint64(tv.tv_sec) * kUnitsPerSecond + quint64(tv.tv_usec) * 10;
    };
    return units(usage.ru_utime) + units(usage.ru_stime);
}

quint64 LinuxSysProbe::clockNow()
{
    // Monotonic, so that a change of the wall clock cannot make a load figure.
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return quint64(now.tv_sec) * kUnitsPerSecond + quint64(now.tv_nsec) / 100;
}

QString LinuxSysProbe::parseOsRelease(const QByteArray &text)
{
    QString version;
    QString prettyName;
    for (const QByteArray &rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        const int equals = line.indexOf('=');
        if (line.startsWith('#') || equals <= 0)
            continue;
        const QByteArray key = line.left(equals);
        QByteArray value = line.mid(equals + 1);
        // Shell-style quoting: one pair of quotes around, backslash escapes inside.
        if (value.size() >= 2 && (value.startsWith('"') || value.startsWith('\'')) && value.endsWith(value.at(0))) {
            value = value.mid(1, value.size() - 2);
            QByteArray unescaped;
            for (int i = 0; i < value.size(); ++i) {
                if (value.at(i) == '\\' && i + 1 < value.size())
                    ++i;
                unescaped += value.at(i);
            }
            value = unescaped;
        }
        if (key == "VERSION_ID")
            version = QString::fromUtf8(value).trimmed();
        else if (key == "PRETTY_NAME")
            prettyName = QString::fromUtf8(value).trimmed();
    }
    return version.isEmpty() ? prettyName : version;
}

QString LinuxSysProbe::productVersion()
{
    for (const char *path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly))
            return parseOsRelease(file.readAll());
    }
    return QString();
}

QString LinuxSysProbe::productName()
{
    return QSysInfo::prettyProductName();
}

QString LinuxSysProbe::servicePack()
{
    return QString();
}

bool LinuxSysProbe::is64BitSystem()
{
    return QSysInfo::currentCpuArchitecture().contains(QLatin1String("64"));
}

std::optional<OsVersion> LinuxSysProbe::kernelVersion()
{
    utsname names {};
    if (uname(&names) != 0)
        return std::nullopt;
    return parseKernelRelease(QString::fromLatin1(names.release));
}

std::optional<int> LinuxSysProbe::openGLVersionFlags()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return std::nullopt;
    QOpenGLContext context;
    if (!context.create())
        return std::nullopt;
    const QSurfaceFormat format = context.format();
    return openGLFlagsFor(format.majorVersion(), format.minorVersion(), context.isOpenGLES());
}

QString LinuxSysProbe::hostName()
{
    return QHostInfo::localHostName();
}

QList<QHostAddress> LinuxSysProbe::hostAddresses(const QString &hostName)
{
    return QHostInfo::fromName(hostName).addresses();
}

QString LinuxSysProbe::primaryHardwareAddress()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const auto flags = iface.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning)
            && !flags.testFlag(QNetworkInterface::IsLoopBack)) {
            return iface.hardwareAddress();
        }
    }
    return QString();
}
