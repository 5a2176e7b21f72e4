#include "linuxsysprobe.h"

#include "procparsers.h"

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

} // namespace

std::unique_ptr<SysProbe> createSysProbe()
{
    return std::make_unique<LinuxSysProbe>();
}

SystemCommand systemDescriptionCommand()
{
    return {QStringLiteral("lscpu"), {}};
}

namespace {

std::string_view view(const QByteArray &text)
{
    return std::string_view(text.constData(), size_t(text.size()));
}

} // namespace

std::optional<MachineTimes> LinuxSysProbe::parseProcStat(const QByteArray &text, long ticksPerSecond)
{
    const std::optional<ProcCpuTimes> times = ::parseProcStat(view(text), ticksPerSecond);
    if (!times)
        return std::nullopt;
    return MachineTimes {times->idle, times->kernel, times->user};
}

std::optional<MemoryFigures> LinuxSysProbe::parseMemInfo(const QByteArray &text)
{
    const std::optional<ProcMemory> memory = ::parseMemInfo(view(text));
    if (!memory)
        return std::nullopt;
    return MemoryFigures {memory->totalBytes, memory->availableBytes};
}

QString LinuxSysProbe::parseCpuInfo(const QByteArray &text)
{
    return QString::fromStdString(::parseCpuInfo(view(text)));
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
