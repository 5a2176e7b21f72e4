#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Figures of the machine and of this process as the operating system reports
// them. Times are counted in 100-ns units so that load figures computed from
// two readings do not depend on the platform's own tick.

// Whole-machine CPU times since boot; kernel includes idle.
struct MachineTimes
{
    quint64 idle = 0;
    quint64 kernel = 0;
    quint64 user = 0;
};

struct MemoryFigures
{
    quint64 totalBytes = 0;
    quint64 availableBytes = 0;
};

struct OsVersion
{
    int major = 0;
    int minor = 0;
    int build = 0;
};

// A program and its arguments, run directly (never through a shell).
struct SystemCommand
{
    QString program;
    QStringList arguments;
};

class SysProbe
{
public:
    virtual ~SysProbe() = default;

    // Empty when the system does not name its processor.
    virtual QString processorName() = 0;
    virtual int processorCount() = 0;
    virtual std::optional<MemoryFigures> memory() = 0;
    // Resident memory of this process.
    virtual std::optional<quint64> processMemoryBytes() = 0;
    // Free bytes of the volume holding path (the nearest existing folder
    // above it when path does not exist yet).
    virtual std::optional<quint64> diskFreeBytes(const QString &path) = 0;

    virtual std::optional<MachineTimes> machineTimes() = 0;
    // Kernel plus user time this process has used so far.
    virtual std::optional<quint64> processCpuTime() = 0;
    // A clock read together with processCpuTime; only differences matter.
    virtual quint64 clockNow() = 0;

    // The system's release as a short text ("12", "10", ...).
    virtual QString productVersion() = 0;
    // A readable name of the system's edition; may be empty.
    virtual QString productName() = 0;
    virtual QString servicePack() = 0;
    virtual bool is64BitSystem() = 0;
    virtual std::optional<OsVersion> kernelVersion() = 0;
    // One bit per supported desktop OpenGL version (0x20 is 2.0), in the
    // layout of Qt's OpenGL version flags; nothing when no OpenGL context can
    // be made. GUI thread only.
    virtual std::optional<int> openGLVersionFlags() = 0;

    virtual QString hostName() = 0;
    // The addresses a name lookup of hostName returns, in the order returned.
    virtual QList<QHostAddress> hostAddresses(const QString &hostName) = 0;
    // The hardware address of the first interface that is up, running and
    // not a loopback, as the system writes it; empty when none qualifies.
    virtual QString primaryHardwareAddress() = 0;
};

// The probe of the platform this program was built for.
std::unique_ptr<SysProbe> createSysProbe();

// The platform's program that describes the machine in readable text.
SystemCommand systemDescriptionCommand();
