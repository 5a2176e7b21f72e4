#pragma once

#include "sysprobe.h"

// Reads the figures from /proc, the C library and Qt.
class LinuxSysProbe : public SysProbe
{
public:
    QString processorName() override;
    int processorCount() override;
    std::optional<MemoryFigures> memory() override;
    std::optional<quint64> processMemoryBytes() override;
    std::optional<quint64> diskFreeBytes(const QString &path) override;
    std::optional<MachineTimes> machineTimes() override;
    std::optional<quint64> processCpuTime() override;
    quint64 clockNow() override;
    QString productVersion() override;
    QString productName() override;
    QString servicePack() override;
    bool is64BitSystem() override;
    std::optional<OsVersion> kernelVersion() override;
    std::optional<int> openGLVersionFlags() override;
    QString hostName() override;
    QList<QHostAddress> hostAddresses(const QString &hostName) override;
    QString primaryHardwareAddress() override;

    // Parsers of the /proc texts, apart so that odd contents can be tried.
    static std::optional<MachineTimes> parseProcStat(const QByteArray &text, long ticksPerSecond);
    static std::optional<MemoryFigures> parseMemInfo(const QByteArray &text);
    static QString parseCpuInfo(const QByteArray &text);
    static std::optional<OsVersion> parseKernelRelease(const QString &release);
    // The release named by an os-release text: its version number, or for a
    // distribution without one (a rolling release) its pretty name; empty
    // when it names neither.
    static QString parseOsRelease(const QByteArray &text);
    // Qt's version-flag bits for a context of the given version.
    static int openGLFlagsFor(int major, int minor, bool isEs);
};
