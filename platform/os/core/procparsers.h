#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Readers of the kernel's and the distribution's text files. Any content of
// any length gives a figure or nothing, never a guess.

// Whole-machine CPU times since boot in 100-ns units; kernel includes idle.
struct ProcCpuTimes
{
    uint64_t idle = 0;
    uint64_t kernel = 0;
    uint64_t user = 0;
};

struct ProcMemory
{
    uint64_t totalBytes = 0;
    uint64_t availableBytes = 0;
};

// 100-ns units in a second.
constexpr uint64_t kProcUnitsPerSecond = 10000000;

// The first "cpu" line of /proc/stat.
std::optional<ProcCpuTimes> parseProcStat(std::string_view text, long ticksPerSecond);
// MemTotal and MemAvailable (MemFree on old kernels) of /proc/meminfo.
std::optional<ProcMemory> parseMemInfo(std::string_view text);
// The first "model name" of /proc/cpuinfo; empty when there is none.
std::string parseCpuInfo(std::string_view text);
// This process's user plus system time of /proc/<pid>/stat, in 100-ns units.
std::optional<uint64_t> parseProcessCpuTime(std::string_view text, long ticksPerSecond);
// The resident pages of /proc/<pid>/statm.
std::optional<uint64_t> parseStatmResidentPages(std::string_view text);
// "Threads" of /proc/<pid>/status; 0 when missing or not a count.
int parseStatusThreads(std::string_view text);
// PRETTY_NAME of os-release, unquoted; empty when missing.
std::string parseOsPrettyName(std::string_view text);
// "1920x1080" (the first line of a connector's modes); nothing otherwise.
std::optional<std::pair<int, int>> parseModeSize(std::string_view text);
