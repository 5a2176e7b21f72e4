#pragma once

#include "machinefacts.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace zorvi {

// The SDK's probe of the computer it runs on: CPU name and load, this
// process's load and memory, the machine's memory, screen, graphics adapter
// and operating system. Memory is counted in units of 1 000 000 bytes.
class MachineInfo
{
public:
    // The probe of this machine, made on first use.
    static MachineInfo &getInstance();

    // Takes the baseline of this process's CPU time now.
    explicit MachineInfo(MachineFacts &facts);
    MachineInfo(const MachineInfo &) = delete;
    MachineInfo &operator=(const MachineInfo &) = delete;

    std::string cpuName();
    // Percent busy since the previous call; the first call covers only the
    // moment between two back-to-back reads. 0 when the times cannot be read.
    double cpuLoad();
    // Percent of all processors this process used since the previous call
    // (since construction for the first).
    double processCpuLoad();
    int processMemoryMb();
    int64_t totalMemoryMb();
    int64_t freeMemoryMb();
    int64_t usedMemoryMb();
    int screenWidth();
    int screenHeight();
    double dpiScale();
    // Asked anew on every call.
    std::string gpuName();
    // Kept once it is not empty.
    std::string osCaption();
    // Nothing fills it.
    std::string systemName() const { return std::string(); }
    // Threads of this process; 0 when they cannot be counted.
    int threadCount();

private:
    struct CpuTimes
    {
        uint64_t wall = 0;
        uint64_t cpu = 0;
        int processors = 1;
    };

    static double busyPercent(const ProcCpuTimes &from, const ProcCpuTimes &to);

    MachineFacts &m_facts;
    std::mutex m_lock; // guards the fields below
    bool m_cpuQueried = false;
    std::optional<ProcCpuTimes> m_lastTimes;
    std::optional<CpuTimes> m_cpuTimes;
    std::string m_osCaption;
};

} // namespace zorvi
