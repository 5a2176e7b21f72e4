#pragma once

#include "machinefacts.h"

#include <string>

// Facts from /proc, /sys/class/drm and /etc/os-release, read under a root
// folder ("/" on a real machine, a fixture folder in tests).
class LinuxMachineFacts : public MachineFacts
{
public:
    explicit LinuxMachineFacts(std::string root = "/");

    std::string cpuName() override;
    std::optional<ProcCpuTimes> machineTimes() override;
    std::optional<uint64_t> processCpuTime() override;
    uint64_t wallClock() override;
    int processorCount() override;
    std::optional<uint64_t> processResidentBytes() override;
    std::optional<ProcMemory> memory() override;
    int threadCount() override;
    std::string osName() override;
    std::string gpuName() override;
    int screenWidth() override;
    int screenHeight() override;
    double screenScale() override { return 1.0; }

private:
    // The file's first bytes (up to a limit no real one reaches); empty when
    // it cannot be read.
    std::string read(const std::string &path) const;
    std::optional<std::pair<int, int>> screenSize() const;

    const std::string m_root;
};
