#include "log/logreports.h"

#include "log/machineinfo.h"
#include "util/sdkjson.h"

#include <json/value.h>

#include <atomic>
#include <chrono>

namespace zorvi {

namespace {

constexpr unsigned kDiagnosticsType = 500;
constexpr unsigned kSamplesType = 614;
// How often the diagnostics look whether the engine runs yet.
constexpr std::chrono::milliseconds kEnginePoll {10};

std::atomic<MediaDiagnostics *> g_media {nullptr};

Json::Value devices(const std::vector<MediaDevice> &list)
{
    if (list.empty())
        return Json::Value();
    Json::Value array(Json::arrayValue);
    for (const MediaDevice &device : list) {
        Json::Value item(Json::objectValue);
        item["index"] = device.index;
        item["name"] = device.name;
        item["uuid"] = device.uuid;
        array.append(item);
    }
    return array;
}

Json::Value samples(const std::vector<int> &list)
{
    if (list.empty())
        return Json::Value();
    Json::Value array(Json::arrayValue);
    for (int sample : list)
        array.append(sample);
    return array;
}

// A figure for a sample list: truncated, and within int.
int sampleOf(double value)
{
    return value >= 2147483647.0 ? 2147483647 : value <= -2147483648.0 ? -2147483647 - 1 : int(value);
}

} // namespace

MediaDiagnostics *processMediaDiagnostics()
{
    return g_media;
}

void setProcessMediaDiagnostics(MediaDiagnostics *media)
{
    g_media = media;
}

std::string DiagnosticsReport::toText() const
{
    Json::Value report(Json::objectValue);
    report["cpu"] = cpu;
    report["memTotal"] = memTotal;
    report["memFree"] = Json::Int64(memFree);
    report["screenWidth"] = screenWidth;
    report["screenHeight"] = screenHeight;
    report["dpi"] = dpi;
    report["gpu"] = gpu;
    report["os"] = os;
    report["version"] = version;
    report["versionNum"] = versionNum;
    report["systemName"] = systemName;
    report["sdkVersion"] = sdkVersion;
    report["sdkVersion1"] = sdkVersion1;
    report["mic"] = devices(mic);
    report["sound"] = devices(sound);
    report["camera"] = devices(camera);
    return jsonToText(report);
}

std::string MachineSamples::toText() const
{
    Json::Value report(Json::objectValue);
    report["cpu"] = samples(cpu);
    report["sCpu"] = samples(sCpu);
    report["mem"] = samples(mem);
    report["sMem"] = samples(sMem);
    report["totalMem"] = totalMem;
    return jsonToText(report);
}

LogReports::LogReports(MachineInfo &machine, std::function<MediaDiagnostics *()> media, Log log, Intervals intervals)
    : m_machine(machine)
    , m_media(std::move(media))
    , m_log(std::move(log))
    , m_intervals(intervals)
    , m_gpuName(machine.gpuName())
    , m_osCaption(machine.osCaption())
{ }

LogReports::~LogReports()
{
    stop();
}

void LogReports::start()
{
    m_diagnosticsTimer.startOnce(m_intervals.diagnosticsDelayMs, [this] { diagnosticsReport(); });
    m_sampleTimer.startTimer(m_intervals.sampleMs, [this] { sampleMachine(); });
    m_reportTimer.startTimer(m_intervals.reportMs, [this] { samplesReport(); });
}

void LogReports::stop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_stopped.notify_all();
    m_diagnosticsTimer.expire();
    m_sampleTimer.expire();
    m_reportTimer.expire();
}

MediaDiagnostics *LogReports::waitForEngine()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        MediaDiagnostics *media = m_media ? m_media() : nullptr;
        if (m_stopping)
            return nullptr;
        if (media && media->isInitFinished())
            return media;
        m_stopped.wait_for(lock, kEnginePoll);
    }
}

void LogReports::diagnosticsReport()
{
    DiagnosticsReport report;
    report.cpu = m_machine.cpuName();
    const int totalMem = int(m_machine.totalMemoryMb());
    report.memTotal = totalMem;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_samples.totalMem = totalMem;
    }
    report.memFree = m_machine.freeMemoryMb();
    report.screenWidth = m_machine.screenWidth();
    report.screenHeight = m_machine.screenHeight();
    report.dpi = m_machine.dpiScale();
    report.gpu = m_gpuName;
    report.os = m_osCaption;
    if (m_log.clientVersion)
        std::tie(report.version, report.versionNum) = m_log.clientVersion();
    report.systemName = m_machine.systemName();

    MediaDiagnostics *media = waitForEngine();
    if (!media)
        return;
    report.sdkVersion = media->engineVersion();
    report.sdkVersion1 = media->sdkVersion();
    report.mic = media->micList();
    report.sound = media->soundList();
    report.camera = media->cameraList();
    const std::string text = report.toText();
    if (m_log.diagnosed)
        m_log.diagnosed(report.sdkVersion, text);
    m_log.write(kDiagnosticsType, text);
}

void LogReports::sampleMachine()
{
    const double processLoad = m_machine.processCpuLoad();
    const double machineLoad = m_machine.cpuLoad();
    const int used = sampleOf(double(m_machine.usedMemoryMb()));
    const int process = m_machine.processMemoryMb();
    std::lock_guard<std::mutex> guard(m_lock);
    m_samples.cpu.push_back(sampleOf(machineLoad));
    m_samples.sCpu.push_back(sampleOf(processLoad));
    m_samples.mem.push_back(used);
    m_samples.sMem.push_back(process);
}

void LogReports::samplesReport()
{
    MachineSamples taken;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        taken.totalMem = m_samples.totalMem;
        std::swap(taken.cpu, m_samples.cpu);
        std::swap(taken.sCpu, m_samples.sCpu);
        std::swap(taken.mem, m_samples.mem);
        std::swap(taken.sMem, m_samples.sMem);
    }
    m_log.write(kSamplesType, taken.toText());
    if (m_log.resendFailed)
        m_log.resendFailed();
}

} // namespace zorvi
