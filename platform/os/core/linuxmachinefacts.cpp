/*
 * Answers most facts by reading a small text file under m_root and passing it to a parser from
 * procparsers; the clock, the processor count and the unit sizes come from the running system,
 * whatever the root. A file that cannot be read becomes an empty string, which the parsers turn
 * into an empty, missing or zero fact. Nothing is cached, so each call reads afresh. The graphics
 * card and the screen are found by walking the sorted entries of sys/class/drm.
 */
#include "linuxmachinefacts.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace {

// 1 MiB; read() cuts a longer file here.
constexpr std::streamsize kMaxFileBytes = 1 << 20;

// Folder entries of dir whose names pass keep, sorted; none when it cannot be
// listed.
template<typename Keep> std::vector<std::string> entries(const std::string &dir, Keep keep)
{
    std::vector<std::string> names;
    std::error_code error;
    // The error_code forms end the loop on a missing folder instead of throwing.
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (keep(name))
            names.push_back(name);
    }
    // A folder lists its entries in no set order; sorting keeps "the first card" the same between
    // calls. The order is by text, so "card10" comes before "card2".
    std::sort(names.begin(), names.end());
    return names;
}

// "card0", not "card0-HDMI-A-1" nor "renderD128".
bool isCard(const std::string &name)
{
    // The size test is needed because all_of holds for an empty range, which would let a bare
    // "card" through.
    return name.rfind("card", 0) == 0 && name.size() > 4
        && std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The rest of the first line that begins with key. For "DRIVER=i915\nPCI_ID=8086:3E92" and
// "PCI_ID=", the second line starts at 12 and the value is the 9 characters from 19.
std::string lineValue(const std::string &text, const std::string &key)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(at, key.size(), key) == 0)
            return text.substr(at + key.size(), end - at - key.size());
        at = end + 1;
    }
    return {};
}

} // namespace

// The root ends in a slash unless it is empty, so read() can append relative paths: "/tmp/fix"
// becomes "/tmp/fix/".
LinuxMachineFacts::LinuxMachineFacts(std::string root)
    : m_root(root.empty() || root.back() == '/' ? std::move(root) : root + "/")
{ }

std::string LinuxMachineFacts::read(const std::string &path) const
{
    std::ifstream file(m_root + path, std::ios::binary);
    if (!file)
        return {};
    // Files in /proc report a size of 0, so the text is read up to the limit and then cut to what
    // arrived.
    std::string text(size_t(kMaxFileBytes), '\0');
    file.read(text.data(), kMaxFileBytes);
    text.resize(size_t(file.gcount()));
    return text;
}

std::string LinuxMachineFacts::cpuName()
{
    return parseCpuInfo(read("proc/cpuinfo"));
}

std::optional<ProcCpuTimes> LinuxMachineFacts::machineTimes()
{
    // The file counts in clock ticks, so the parser needs their rate; a failed sysconf gives -1,
    // which it turns into nothing.
    return parseProcStat(read("proc/stat"), sysconf(_SC_CLK_TCK));
}

std::optional<uint64_t> LinuxMachineFacts::processCpuTime()
{
    return parseProcessCpuTime(read("proc/self/stat"), sysconf(_SC_CLK_TCK));
}

uint64_t LinuxMachineFacts::wallClock()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // 100-ns units from a steady clock: one second adds 10,000,000. Only differences mean
    // anything, as the clock does not start at a calendar date.
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100);
}

int LinuxMachineFacts::processorCount()
{
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? int(count) : 1;
}

std::optional<uint64_t> LinuxMachineFacts::processResidentBytes()
{
    const std::optional<uint64_t> pages = parseStatmResidentPages(read("proc/self/statm"));
    const long pageSize = sysconf(_SC_PAGESIZE);
    // Tested in this order so that the division never meets a page size of 0 and the product below
    // cannot wrap. 2,500 pages of 4,096 bytes give 10,240,000.
    if (!pages || pageSize <= 0 || *pages > UINT64_MAX / uint64_t(pageSize))
        return std::nullopt;
    return *pages * uint64_t(pageSize);
}

std::optional<ProcMemory> LinuxMachineFacts::memory()
{
    return parseMemInfo(read("proc/meminfo"));
}

int LinuxMachineFacts::threadCount()
{
    return parseStatusThreads(read("proc/self/status"));
}

std::string LinuxMachineFacts::osName()
{
    std::string name = parseOsPrettyName(read("etc/os-release"));
    return name.empty() ? parseOsPrettyName(read("usr/lib/os-release")) : name;
}

// The first card's driver and PCI id ("i915 8086:3E92"): names need a table
// this machine may not have.
std::string LinuxMachineFacts::gpuName()
{
    for (const std::string &card : entries(m_root + "sys/class/drm", isCard)) {
        const std::string uevent = read("sys/class/drm/" + card + "/device/uevent");
        const std::string driver = lineValue(uevent, "DRIVER=");
        const std::string pciId = lineValue(uevent, "PCI_ID=");
        if (!driver.empty() || !pciId.empty())
            return driver.empty() ? pciId : pciId.empty() ? driver : driver + " " + pciId;
    }
    return {};
}

// The first connected connector's preferred mode, which the kernel lists
// first.
std::optional<std::pair<int, int>> LinuxMachineFacts::screenSize() const
{
    const std::string drm = "sys/class/drm/";
    const auto connectors = entries(m_root + drm, [](const std::string &name) {
        return name.rfind("card", 0) == 0 && name.find('-') != std::string::npos;
    });
    for (const std::string &connector : connectors) {
        // The test is on the start of the text, which lets the trailing newline pass and keeps
        // "disconnected" out.
        if (read(drm + connector + "/status").rfind("connected", 0) != 0)
            continue;
        if (auto size = parseModeSize(read(drm + connector + "/modes")))
            return size;
    }
    return std::nullopt;
}

int LinuxMachineFacts::screenWidth()
{
    const auto size = screenSize();
    return size ? size->first : 0;
}

int LinuxMachineFacts::screenHeight()
{
    const auto size = screenSize();
    return size ? size->second : 0;
}
