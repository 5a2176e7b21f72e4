#include "log/machineinfo.h"

#include "linuxmachinefacts.h"

#include <algorithm>

namespace zorvi {

namespace {

constexpr uint64_t kBytesPerUnit = 1000000;

} // namespace

MachineInfo &MachineInfo::getInstance()
{
    static LinuxMachineFacts facts;
    static MachineInfo machine(facts);
    return machine;
}

MachineInfo::MachineInfo(MachineFacts &facts)
    : m_facts(facts)
{
    if (const std::optional<uint64_t> cpu = m_facts.processCpuTime())
        m_cpuTimes = CpuTimes {m_facts.wallClock(), *cpu, std::max(1, m_facts.processorCount())};
}

std::string MachineInfo::cpuName()
{
    return m_facts.cpuName();
}

double MachineInfo::busyPercent(const ProcCpuTimes &from, const ProcCpuTimes &to)
{
    const uint64_t totalFrom = from.kernel + from.user;
    const uint64_t totalTo = to.kernel + to.user;
    if (totalTo <= totalFrom || to.idle < from.idle)
        return 0.0;
    const double total = double(totalTo - totalFrom);
    const double idle = double(to.idle - from.idle);
    return idle >= total ? 0.0 : (total - idle) / total * 100.0;
}

double MachineInfo::cpuLoad()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_cpuQueried) {
        m_cpuQueried = true;
        m_lastTimes = m_facts.machineTimes();
    }
    const std::optional<ProcCpuTimes> now = m_facts.machineTimes();
    if (!now)
        return 0.0;
    const double load = m_lastTimes ? busyPercent(*m_lastTimes, *now) : 0.0;
    m_lastTimes = now;
    return load;
}

// Divided by the time that really passed: no time, no load.
double MachineInfo::processCpuLoad()
{
    std::lock_guard<std::mutex> guard(m_lock);
    const std::optional<uint64_t> cpu = m_facts.processCpuTime();
    if (!cpu)
        return 0.0;
    const CpuTimes now {m_facts.wallClock(), *cpu, std::max(1, m_facts.processorCount())};
    if (!m_cpuTimes) {
        m_cpuTimes = now;
        return 0.0;
    }
    const CpuTimes old = *m_cpuTimes;
    if (now.wall <= old.wall)
        return 0.0;
    m_cpuTimes = now;
    if (now.cpu < old.cpu)
        return 0.0;
    return double(now.cpu - old.cpu) / double(now.wall - old.wall) / double(old.processors) * 100.0;
}

int MachineInfo::processMemoryMb()
{
    const std::optional<uint64_t> bytes = m_facts.processResidentBytes();
    return bytes ? int(*bytes / kBytesPerUnit) : 0;
}

int64_t MachineInfo::totalMemoryMb()
{
    const std::optional<ProcMemory> memory = m_facts.memory();
    return memory ? int64_t(memory->totalBytes / kBytesPerUnit) : 0;
}

int64_t MachineInfo::freeMemoryMb()
{
    const std::optional<ProcMemory> memory = m_facts.memory();
    return memory ? int64_t(memory->availableBytes / kBytesPerUnit) : 0;
}

int64_t MachineInfo::usedMemoryMb()
{
    const std::optional<ProcMemory> memory = m_facts.memory();
    if (!memory || memory->availableBytes > memory->totalBytes)
        return 0;
    return int64_t((memory->totalBytes - memory->availableBytes) / kBytesPerUnit);
}

int MachineInfo::screenWidth()
{
    return m_facts.screenWidth();
}

int MachineInfo::screenHeight()
{
    return m_facts.screenHeight();
}

double MachineInfo::dpiScale()
{
    return m_facts.screenScale();
}

std::string MachineInfo::gpuName()
{
    return m_facts.gpuName();
}

std::string MachineInfo::osCaption()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_osCaption.empty())
        m_osCaption = m_facts.osName();
    return m_osCaption;
}

int MachineInfo::threadCount()
{
    return m_facts.threadCount();
}

} // namespace zorvi
