#pragma once

#include "sysprobe.h"

// A probe that answers with the values a test puts into it. A value left
// empty (std::nullopt) makes the matching call report failure.
class FakeSysProbe : public SysProbe
{
public:
    struct Values
    {
        QString processorName = QStringLiteral("Fake CPU @ 3.00GHz");
        int processorCount = 4;
        std::optional<MemoryFigures> memory = MemoryFigures {8192ull << 20, 4096ull << 20};
        std::optional<quint64> processMemoryBytes = 256ull << 20;
        std::optional<quint64> diskFreeBytes = 100000ull << 20;
        std::optional<MachineTimes> machineTimes = MachineTimes {};
        std::optional<quint64> processCpuTime = 0;
        quint64 clockNow = 0;
        QString productVersion = QStringLiteral("10");
        QString productName;
        QString servicePack;
        bool is64BitSystem = true;
        std::optional<OsVersion> kernelVersion = OsVersion {10, 0, 19045};
        std::optional<int> openGLVersionFlags = 0x7f;
        QString hostName = QStringLiteral("fakehost");
        QList<QHostAddress> hostAddresses;
        QString primaryHardwareAddress = QStringLiteral("00:11:22:AA:BB:CC");
    };

    Values values;
    // The paths diskFreeBytes was asked about, oldest first.
    QStringList diskQueries;

    QString processorName() override { return values.processorName; }
    int processorCount() override { return values.processorCount; }
    std::optional<MemoryFigures> memory() override { return values.memory; }
    std::optional<quint64> processMemoryBytes() override { return values.processMemoryBytes; }
    std::optional<quint64> diskFreeBytes(const QString &path) override
    {
        diskQueries.append(path);
        return values.diskFreeBytes;
    }
    std::optional<MachineTimes> machineTimes() override { return values.machineTimes; }
    std::optional<quint64> processCpuTime() override { return values.processCpuTime; }
    quint64 clockNow() override { return values.clockNow; }
    QString productVersion() override { return values.productVersion; }
    QString productName() override { return values.productName; }
    QString servicePack() override { return values.servicePack; }
    bool is64BitSystem() override { return values.is64BitSystem; }
    std::optional<OsVersion> kernelVersion() override { return values.kernelVersion; }
    std::optional<int> openGLVersionFlags() override { return values.openGLVersionFlags; }
    QString hostName() override { return values.hostName; }
    QList<QHostAddress> hostAddresses(const QString &) override { return values.hostAddresses; }
    QString primaryHardwareAddress() override { return values.primaryHardwareAddress; }
};
