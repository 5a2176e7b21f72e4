#pragma once

#include "log/mediadiagnostics.h"
#include "util/timer.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zorvi {

class MachineInfo;

// The one-time report of the machine and its media devices.
struct DiagnosticsReport
{
    std::string cpu;
    int memTotal = 0;
    int64_t memFree = 0;
    int screenWidth = 0;
    int screenHeight = 0;
    double dpi = 0.0;
    std::string gpu;
    std::string os;
    std::string version;
    std::string versionNum;
    std::string systemName;
    std::string sdkVersion;
    std::string sdkVersion1;
    std::vector<MediaDevice> mic;
    std::vector<MediaDevice> sound;
    std::vector<MediaDevice> camera;

    // Compact JSON; a list without devices is null.
    std::string toText() const;
};

// CPU and memory samples since the last report.
struct MachineSamples
{
    std::vector<int> cpu;
    std::vector<int> sCpu;
    std::vector<int> mem;
    std::vector<int> sMem;
    int totalMem = 0;

    // Compact JSON; an empty list is null.
    std::string toText() const;
};

// The SDK log's own reports: the diagnostics once the media engine runs, a
// machine sample every second and the samples every 30 s, each followed by
// a re-send of the failed uploads.
class LogReports
{
public:
    struct Intervals
    {
        int diagnosticsDelayMs = 10000;
        int sampleMs = 1000;
        int reportMs = 30000;
    };
    // What the reports need of the log.
    struct Log
    {
        std::function<void(unsigned type, const std::string &msg)> write;
        std::function<void()> resendFailed;
        // The host's version text and number.
        std::function<std::pair<std::string, std::string>()> clientVersion;
        // Before the report is written: the engine version for later entries
        // and the report for setUserInfo.
        std::function<void(const std::string &engineVersion, const std::string &diagnostics)> diagnosed;
    };

    LogReports(MachineInfo &machine, std::function<MediaDiagnostics *()> media, Log log, Intervals intervals);
    // Stops the timers; a diagnostics report still waiting for the engine ends.
    ~LogReports();
    LogReports(const LogReports &) = delete;
    LogReports &operator=(const LogReports &) = delete;

    void start();
    void stop();

    void diagnosticsReport();
    void sampleMachine();
    void samplesReport();

private:
    // The engine once it runs; null when the reports stop first.
    MediaDiagnostics *waitForEngine();

    MachineInfo &m_machine;
    const std::function<MediaDiagnostics *()> m_media;
    const Log m_log;
    const Intervals m_intervals;
    const std::string m_gpuName;
    const std::string m_osCaption;

    std::mutex m_lock; // guards the fields below
    std::condition_variable m_stopped;
    bool m_stopping = false;
    MachineSamples m_samples;

    Timer m_diagnosticsTimer;
    Timer m_sampleTimer;
    Timer m_reportTimer;
};

} // namespace zorvi
