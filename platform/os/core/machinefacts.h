#pragma once

#include "procparsers.h"

#include <cstdint>
#include <optional>
#include <string>

// What the operating system tells about the machine and this process. Times
// are in 100-ns units; a fact that cannot be read is empty, nothing or 0.
class MachineFacts
{
public:
    virtual ~MachineFacts() = default;

    virtual std::string cpuName() = 0;
    virtual std::optional<ProcCpuTimes> machineTimes() = 0;
    // This process's user plus system time.
    virtual std::optional<uint64_t> processCpuTime() = 0;
    // A clock that never goes back.
    virtual uint64_t wallClock() = 0;
    virtual int processorCount() = 0;
    virtual std::optional<uint64_t> processResidentBytes() = 0;
    virtual std::optional<ProcMemory> memory() = 0;
    virtual int threadCount() = 0;
    virtual std::string osName() = 0;
    // Empty without a graphics card.
    virtual std::string gpuName() = 0;
    // 0 x 0 without a connected screen.
    virtual int screenWidth() = 0;
    virtual int screenHeight() = 0;
    virtual double screenScale() = 0;
};
