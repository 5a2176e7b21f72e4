#include "recordinglisteners.h"

#include "sdkruntime.h"

namespace sdktest {

LogCapture::LogCapture(std::string file)
    : m_prefix("file:" + std::move(file) + " line:")
{
    zorvi::SdkRuntime &runtime = zorvi::sdkRuntime();
    if (!runtime.registry().logListeners)
        runtime.initManagers(runtime.appKey(), {runtime.loginVersionCode(), 2});
    runtime.registry().logListeners.load()->addListener(this);
}

LogCapture::~LogCapture()
{
    zorvi::sdkRuntime().registry().logListeners.load()->removeListener(this);
}

// "file:<file> line:<n> function:<function> msg:<msg>\n"
void LogCapture::onLogReceive(const zorvi::Log &log)
{
    const std::string line = log.getLog();
    if (line.compare(0, m_prefix.size(), m_prefix) != 0)
        return;
    const size_t at = line.find(" msg:");
    if (at == std::string::npos)
        return;
    std::string msg = line.substr(at + 5);
    if (!msg.empty() && msg.back() == '\n')
        msg.pop_back();
    record(msg);
}

} // namespace sdktest
