#include "linuxmachinefacts.h"
#include "procparsers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A machine root in a temporary folder, with the files a test writes.
class FixtureRoot
{
public:
    FixtureRoot()
    {
        char pattern[] = "/tmp/machinefactsXXXXXX";
        m_path = mkdtemp(pattern) ? pattern : "";
    }
    ~FixtureRoot()
    {
        std::error_code error;
        fs::remove_all(m_path, error);
    }
    void write(const std::string &relative, const std::string &text) const
    {
        const fs::path file = fs::path(m_path) / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

TEST(ProcParsers, CpuInfoModelName)
{
    EXPECT_EQ(parseCpuInfo("processor\t: 0\nmodel name\t: Intel(R) Core(TM) i5 CPU\nflags : fpu\n"),
              "Intel(R) Core(TM) i5 CPU");
    EXPECT_EQ(parseCpuInfo("model name:X\nmodel name:Y"), "X");
    EXPECT_EQ(parseCpuInfo("processor : 0\n"), "");
    EXPECT_EQ(parseCpuInfo(""), "");
    EXPECT_EQ(parseCpuInfo(":model name\n"), "");
}

TEST(ProcParsers, ProcStatTimesIn100nsUnits)
{
    // user nice system idle iowait irq softirq, at 100 ticks a second.
    const auto times = parseProcStat("cpu  10 2 3 40 5 1 1 0 0 0\ncpu0 1 1 1 1\n", 100);
    ASSERT_TRUE(times);
    EXPECT_EQ(times->user, 12u * 100000);
    EXPECT_EQ(times->idle, 45u * 100000);
    EXPECT_EQ(times->kernel, (5u + 45u) * 100000);
    for (const char *bad :
         {"", "cpu 1 2 3", "cpu0 1 2 3 4", "cpu 1 2 x 4", "cpu 1 2 3 -4", "cpu 99999999999999999999999 1 1 1"})
        EXPECT_FALSE(parseProcStat(bad, 100)) << bad;
    EXPECT_FALSE(parseProcStat("cpu 1 2 3 4", 0));
}

TEST(ProcParsers, MemInfo)
{
    const auto memory = parseMemInfo("MemTotal:  16000 kB\nMemFree: 100 kB\nMemAvailable:   8000 kB\n");
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->totalBytes, 16000u * 1024);
    EXPECT_EQ(memory->availableBytes, 8000u * 1024);
    EXPECT_EQ(parseMemInfo("MemTotal: 10 kB\nMemFree: 4 kB\n")->availableBytes, 4096u);
    for (const char *bad : {"", "MemTotal: 10 kB\n", "MemTotal: x kB\nMemFree: 1 kB", "MemTotalX: 1\nMemFree: 1",
                            "MemTotal: 99999999999999999999 kB\nMemFree: 1 kB"})
        EXPECT_FALSE(parseMemInfo(bad)) << bad;
}

TEST(ProcParsers, ProcessCpuTime)
{
    // utime 30 and stime 20 ticks; the name holds spaces and a parenthesis.
    const std::string stat = "42 (my (odd) prog) S 1 42 42 0 -1 4194560 100 0 0 0 30 20 0 0 20 0 3 0 100 1000 50";
    EXPECT_EQ(parseProcessCpuTime(stat, 100), std::optional<uint64_t>(50u * 100000));
    for (const char *bad :
         {"", "42 (p) S 1 2", "42 p S 1 2 3 4 5 6 7 8 9 10 11 12 13", "42 (p) S 1 2 3 4 5 6 7 8 9 x 1"})
        EXPECT_FALSE(parseProcessCpuTime(bad, 100)) << bad;
}

TEST(ProcParsers, SmallFacts)
{
    EXPECT_EQ(parseStatusThreads("Name:\tx\nThreads:\t17\nSigQ: 0/1\n"), 17);
    EXPECT_EQ(parseStatusThreads("Threads: many\n"), 0);
    EXPECT_EQ(parseStatusThreads("Threads: 99999999999\n"), 0);
    EXPECT_EQ(parseStatusThreads(""), 0);
    EXPECT_EQ(parseStatmResidentPages("1000 250 30 1 0 400 0\n"), std::optional<uint64_t>(250));
    EXPECT_FALSE(parseStatmResidentPages("1000"));
    EXPECT_EQ(parseOsPrettyName("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
              "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(parseOsPrettyName("PRETTY_NAME='A \\'B\\''\n"), "A 'B'");
    EXPECT_EQ(parseOsPrettyName("PRETTY_NAME=Plain\n"), "Plain");
    EXPECT_EQ(parseOsPrettyName("PRETTY_NAME=\"\n"), "\"");
    EXPECT_EQ(parseOsPrettyName("NAME=x\n"), "");
    EXPECT_EQ(parseModeSize("1920x1080\n1280x720\n"), std::make_optional(std::make_pair(1920, 1080)));
    EXPECT_EQ(parseModeSize("1920x1080i\n"), std::make_optional(std::make_pair(1920, 1080)));
    for (const char *bad : {"", "x", "0x0", "1920x", "axb", "99999999x1"})
        EXPECT_FALSE(parseModeSize(bad)) << bad;
}

TEST(LinuxMachineFacts, ReadsTheFilesUnderItsRoot)
{
    FixtureRoot root;
    root.write("proc/cpuinfo", "model name\t: Fixture CPU 3000\n");
    root.write("proc/meminfo", "MemTotal: 8000000 kB\nMemAvailable: 2000000 kB\n");
    root.write("proc/self/status", "Threads:\t9\n");
    root.write("proc/self/statm", "1 1000 1\n");
    root.write("etc/os-release", "PRETTY_NAME=\"Fixture OS 1\"\n");
    root.write("sys/class/drm/card0/device/uevent", "DRIVER=i915\nPCI_ID=8086:3E92\n");
    root.write("sys/class/drm/renderD128/dev", "226:128\n");
    root.write("sys/class/drm/card0-DP-1/status", "disconnected\n");
    root.write("sys/class/drm/card0-DP-1/modes", "");
    root.write("sys/class/drm/card0-HDMI-A-1/status", "connected\n");
    root.write("sys/class/drm/card0-HDMI-A-1/modes", "2560x1440\n1920x1080\n");
    LinuxMachineFacts facts(root.path());
    EXPECT_EQ(facts.cpuName(), "Fixture CPU 3000");
    EXPECT_EQ(facts.memory()->totalBytes, uint64_t(8000000) * 1024);
    EXPECT_EQ(facts.threadCount(), 9);
    EXPECT_TRUE(facts.processResidentBytes());
    EXPECT_EQ(facts.osName(), "Fixture OS 1");
    EXPECT_EQ(facts.gpuName(), "i915 8086:3E92");
    EXPECT_EQ(facts.screenWidth(), 2560);
    EXPECT_EQ(facts.screenHeight(), 1440);
    EXPECT_EQ(facts.screenScale(), 1.0);
}

TEST(LinuxMachineFacts, AnEmptyMachineGivesNothing)
{
    FixtureRoot root;
    LinuxMachineFacts facts(root.path());
    EXPECT_EQ(facts.cpuName(), "");
    EXPECT_FALSE(facts.memory());
    EXPECT_FALSE(facts.machineTimes());
    EXPECT_FALSE(facts.processCpuTime());
    EXPECT_EQ(facts.threadCount(), 0);
    EXPECT_EQ(facts.osName(), "");
    EXPECT_EQ(facts.gpuName(), "");
    EXPECT_EQ(facts.screenWidth(), 0);
    EXPECT_EQ(facts.screenHeight(), 0);
}

TEST(LinuxMachineFacts, ThisMachine)
{
    LinuxMachineFacts facts;
    EXPECT_FALSE(facts.cpuName().empty());
    ASSERT_TRUE(facts.memory());
    EXPECT_GT(facts.memory()->totalBytes, 0u);
    EXPECT_FALSE(facts.osName().empty());
    EXPECT_TRUE(facts.machineTimes());
    EXPECT_TRUE(facts.processCpuTime());
    EXPECT_GT(facts.threadCount(), 0);
    EXPECT_GT(facts.processorCount(), 0);
}

} // namespace
