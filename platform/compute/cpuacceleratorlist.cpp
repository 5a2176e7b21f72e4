/*
 * Lists the processor as the one compute device, named from /proc/cpuinfo or plainly "CPU" when no
 * name is found there, and tells whether a list holds a device that is both real and has a
 * display.
 */
#include "cpuacceleratorlist.h"

#include <fstream>

namespace compute {

namespace {

std::string processorName()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    const std::string key = "model name";
    while (std::getline(cpuinfo, line)) {
        if (line.compare(0, key.size(), key) != 0)
            continue;
        const auto colon = line.find(':');
        // From "model name : X" the search starts after the colon and gives "X". Without a colon
        // it starts at the line's end, finds nothing, and the next line is tried.
        const auto start = line.find_first_not_of(" \t", colon == std::string::npos ? line.size() : colon + 1);
        if (start != std::string::npos)
            return line.substr(start);
    }
    return "CPU";
}

} // namespace

std::vector<AcceleratorInfo> CpuAcceleratorList::accelerators() const
{
    return {AcceleratorInfo {processorName(), false, true}};
}

bool hasHardwareAccelerator(const AcceleratorList &list)
{
    for (const AcceleratorInfo &info : list.accelerators()) {
        if (!info.emulated && info.hasDisplay)
            return true;
    }
    return false;
}

} // namespace compute
