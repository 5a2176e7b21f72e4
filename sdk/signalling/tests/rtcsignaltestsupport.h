#pragma once

#include "sdkconfig.h"
#include "signal/rtcsignalobserve.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// Short intervals, so the transport's tests run in seconds.
inline void useShortIntervals()
{
    zorvi::SdkConfig &config = zorvi::sdkConfig();
    config.connectTimeoutMs = 500;
    config.reconnectAfterFailMs = 50;
    config.reconnectAfterLostMs = 20;
    config.heartbeatMs = 200;
    config.pollWaitMs = 100;
    config.packetMonitorMs = 100;
    config.keepTimerMs = 50;
    config.keepSilenceMs = 300;
    config.keepWatchdogMs = 100;
    config.keepQuietMs = 300;
}

// Records what a transport reports.
class RecordingObserver : public zorvi::RtcSignalObserve
{
public:
    struct Status
    {
        int status;
        std::string host;
        int port;
    };
    struct Send
    {
        int msgId;
        int result;
    };

    void SignalMsgCallBack(const char *data, int length, int) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        frames.emplace_back(data, size_t(length));
        m_changed.notify_all();
    }
    void SignalStatusCallBack(int status, std::string host, int port) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        statuses.push_back({status, host, port});
        m_changed.notify_all();
    }
    void SignalSendCallBack(int msgId, int result, const char *, int) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        sends.push_back({msgId, result});
        m_changed.notify_all();
    }

    template<typename Predicate> bool waitUntil(Predicate predicate, int timeoutMs = 30000)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return predicate(*this); });
    }
    template<typename Read> auto read(Read read)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return read(*this);
    }

    std::vector<std::string> frames;
    std::vector<Status> statuses;
    std::vector<Send> sends;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
};
