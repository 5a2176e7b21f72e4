#include "fakemachinefacts.h"

#include "log/machineinfo.h"

#include <gtest/gtest.h>

using namespace zorvi;

namespace {

constexpr uint64_t kSecond = 10000000;

TEST(MachineInfo, ProcessLoadIsSharedByTheProcessors)
{
    FakeMachineFacts facts;
    facts.change([](FakeMachineFacts::Facts &f) {
        f.processorCount = 4;
        f.wallClock = 100 * kSecond;
        f.processCpuTime = 7 * kSecond;
    });
    MachineInfo machine(facts);
    // One processor of four busy for two seconds.
    facts.change([](FakeMachineFacts::Facts &f) {
        f.wallClock = 102 * kSecond;
        f.processCpuTime = 9 * kSecond;
    });
    EXPECT_DOUBLE_EQ(machine.processCpuLoad(), 25.0);
    // No time since: no load, never a division by zero.
    facts.change([](FakeMachineFacts::Facts &f) { f.processCpuTime = 10 * kSecond; });
    EXPECT_EQ(machine.processCpuLoad(), 0.0);
    // The clock went back: no load either.
    facts.change([](FakeMachineFacts::Facts &f) { f.wallClock = 90 * kSecond; });
    EXPECT_EQ(machine.processCpuLoad(), 0.0);
    // Time that did not pass moved no baseline: 5 s of CPU over 2 s of 4.
    facts.change([](FakeMachineFacts::Facts &f) {
        f.wallClock = 104 * kSecond;
        f.processCpuTime = 14 * kSecond;
    });
    EXPECT_DOUBLE_EQ(machine.processCpuLoad(), 62.5);
}

TEST(MachineInfo, FirstMachineLoadCoversTheMomentBetweenTwoReads)
{
    FakeMachineFacts facts;
    MachineInfo machine(facts);
    // kernel includes idle: 100 of 200 busy between the first two reads, then
    // 30 of 40 since.
    facts.queueMachineTimes({{100, 200, 0}, {200, 300, 100}, {210, 330, 110}});
    EXPECT_DOUBLE_EQ(machine.cpuLoad(), 50.0);
    EXPECT_EQ(facts.machineReads(), 2);
    EXPECT_DOUBLE_EQ(machine.cpuLoad(), 75.0);
    EXPECT_EQ(facts.machineReads(), 3);
    // Nothing passed, or nothing readable: 0.
    EXPECT_EQ(machine.cpuLoad(), 0.0);
    facts.change([](FakeMachineFacts::Facts &f) { f.machineTimes.reset(); });
    EXPECT_EQ(machine.cpuLoad(), 0.0);
}

TEST(MachineInfo, MemoryInMillionsOfBytes)
{
    FakeMachineFacts facts;
    facts.change([](FakeMachineFacts::Facts &f) {
        f.memory = ProcMemory {16'500'000'000, 4'250'000'000};
        f.processResidentBytes = 123'999'999;
    });
    MachineInfo machine(facts);
    EXPECT_EQ(machine.totalMemoryMb(), 16500);
    EXPECT_EQ(machine.freeMemoryMb(), 4250);
    EXPECT_EQ(machine.usedMemoryMb(), 12250);
    EXPECT_EQ(machine.processMemoryMb(), 123);
    facts.change([](FakeMachineFacts::Facts &f) {
        f.memory.reset();
        f.processResidentBytes.reset();
    });
    EXPECT_EQ(machine.totalMemoryMb(), 0);
    EXPECT_EQ(machine.usedMemoryMb(), 0);
    EXPECT_EQ(machine.processMemoryMb(), 0);
}

TEST(MachineInfo, NamesAndScreen)
{
    FakeMachineFacts facts;
    facts.change([](FakeMachineFacts::Facts &f) {
        f.osName = "";
        f.gpuName = "gpu-1";
        f.screenWidth = 1920;
        f.screenHeight = 1080;
        f.threadCount = 12;
    });
    MachineInfo machine(facts);
    EXPECT_EQ(machine.osCaption(), "");
    facts.change([](FakeMachineFacts::Facts &f) { f.osName = "Debian 12"; });
    EXPECT_EQ(machine.osCaption(), "Debian 12");
    facts.change([](FakeMachineFacts::Facts &f) {
        f.osName = "Other";
        f.gpuName = "gpu-2";
    });
    // The OS name is kept once known; the graphics adapter is asked each time.
    EXPECT_EQ(machine.osCaption(), "Debian 12");
    EXPECT_EQ(machine.gpuName(), "gpu-2");
    EXPECT_EQ(machine.systemName(), "");
    EXPECT_EQ(machine.screenWidth(), 1920);
    EXPECT_EQ(machine.screenHeight(), 1080);
    EXPECT_EQ(machine.dpiScale(), 1.0);
    EXPECT_EQ(machine.threadCount(), 12);
    EXPECT_EQ(machine.cpuName(), "Fake CPU");
}

TEST(MachineInfo, ThisMachine)
{
    MachineInfo &machine = MachineInfo::getInstance();
    EXPECT_FALSE(machine.cpuName().empty());
    EXPECT_GT(machine.totalMemoryMb(), 0);
    EXPECT_FALSE(machine.osCaption().empty());
    EXPECT_GT(machine.threadCount(), 0);
}

} // namespace
