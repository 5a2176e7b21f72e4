#include "sdkruntime.h"

#include "http/httpclient.h"
#include "sdkconfig.h"
#include "services/sdkservices.h"
#include "signal/signalmanager.h"
#include "v3/manager/managerset.h"

#include <cstdio>

namespace zorvi {

SdkRuntime::SdkRuntime() = default;
SdkRuntime::~SdkRuntime() = default;

void SdkRuntime::initManagers(const std::string &key, const InitOptions &options)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_mode != 2) {
            m_appKey = key;
            m_loginVersionCode = options.versionCode;
            m_mode = options.mode;
        }
    }
    if (m_registry.logListeners) {
        log("sdkruntime", __LINE__, "zorvi::initManagers", "managers exist already: initialisation refused");
        return;
    }
    if (options.mode != 2)
        return;
    m_logListeners = std::make_unique<LogListenerList>();
    m_registry.logListeners = m_logListeners.get();
    m_managers = std::make_unique<ManagerSet>(*this, SignalManager::getInstance(), sdkServices().servers(),
                                              sdkServices().diagnostics());
}

std::string SdkRuntime::appKey() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_appKey;
}

int SdkRuntime::loginVersionCode() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_loginVersionCode;
}

void SdkRuntime::log(const char *file, int line, const char *function, const std::string &msg)
{
    const std::string text = logLineText(file, line, function, msg);
    if (sdkConfig().debugOutput)
        std::fwrite(text.data(), 1, text.size(), stderr);
    LogListenerList *listeners = m_registry.logListeners;
    if (!listeners)
        return;
    const Log record(text);
    listeners->notify([&record](LogListener *listener) { listener->onLogReceive(record); });
}

std::string logLineText(const char *file, int line, const char *function, const std::string &msg)
{
    std::string text = "file:";
    if (file)
        text += file;
    text += " line:" + std::to_string(line) + " function:";
    if (function)
        text += function;
    text += " msg:" + msg + "\n";
    return text;
}

SdkRuntime &sdkRuntime()
{
    // Never destroyed: SDK threads may still log while the process exits.
    static SdkRuntime *const runtime = new SdkRuntime;
    return *runtime;
}

void logLine(const char *file, int line, const char *function, const std::string &msg)
{
    sdkRuntime().log(file, line, function, msg);
}

void initManagers(const std::string &key, const InitOptions &options)
{
    sdkRuntime().initManagers(key, options);
}

std::string getAppKey()
{
    return sdkRuntime().appKey();
}

int loginVersionCode()
{
    return sdkRuntime().loginVersionCode();
}

void setCustomServer(const std::string &address)
{
    ServerConfig::getInstance().setCustomServer(address);
}

} // namespace zorvi
