#pragma once

#include <QObject>
#include <QSize>
#include <QString>

#include <array>
#include <memory>

class SysProbe;

// What the client knows about the machine: twelve facts gathered once at
// construction (only the OpenGL text is refreshed, by summary), and load
// figures computed on demand from two readings. GUI thread only.
class tavroGetSysInfo : public QObject
{
    Q_OBJECT
public:
    // The facts in the order, and under the names, of the summary line.
    enum Fact {
        CPUType,
        MemorySize,
        SystemName,
        SystemArchitecture,
        SystemVerion,
        SystemVersionName,
        SystemSPVersion,
        HostName,
        IP,
        Resolution,
        OpenGLVer,
        MacAddress,
        FactCount
    };

    // The process-wide object over the platform's probe, built on first call.
    static tavroGetSysInfo *instance();

    explicit tavroGetSysInfo(std::unique_ptr<SysProbe> probe, QObject *parent = nullptr);
    ~tavroGetSysInfo() override;

    QString fact(Fact fact) const { return m_info[fact]; }
    // "CPUType:...\tMemorySize:...\t..." with all twelve facts.
    QString summary();
    // "host(ip)".
    QString hostAndIp() const;
    QString macAddress() const { return m_info[MacAddress]; }
    QString systemName() const { return m_info[SystemName]; }
    QSize screenSize() const;

    int totalMemoryMB() const;
    int availableMemoryMB() const;
    int openGLVersionFlags() const;
    qint64 diskFreeMB() const;
    int processMemoryMB() const;

    // Machine-wide CPU use in percent since the previous call (or since
    // construction); 0 when no time has passed.
    int systemCpuUsage();
    // This process's CPU use in percent of all processors since the previous
    // call; the first call only takes a reading and gives 0.
    int processCpuUsage();

private:
    void probeFacts();
    QString openGLText() const;

    std::unique_ptr<SysProbe> m_probe;
    std::array<QString, FactCount> m_info;
    quint64 m_lastSampleTime = 0;
    quint64 m_lastProcessCpuTime = 0;
    bool m_hasProcessSample = false;
    int m_processorCount = -1;
    quint64 m_lastIdle = 0;
    quint64 m_lastKernel = 0;
    quint64 m_lastUser = 0;
};
