#pragma once

#include "capturetypes.h"
#include "pacedworker.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Notices devices that come and go by listing every kind again at a steady
// pace on a thread of its own.
class DeviceWatcher
{
public:
    struct Kind
    {
        int type; // an RtcMediaDeviceType
        std::function<std::vector<capture::DeviceInfo>()> list;
    };
    // Called on the watcher's thread for each device that appeared or went.
    using OnChange = std::function<void(int type, const capture::DeviceInfo &device, bool present)>;

    DeviceWatcher(std::vector<Kind> kinds, OnChange onChange);
    ~DeviceWatcher() { stop(); }

    // What is listed now is what is known; changes count from here.
    void start(std::chrono::milliseconds interval);
    void stop() { m_worker.stop(); }

private:
    void look();

    const std::vector<Kind> m_kinds;
    const OnChange m_onChange;
    std::vector<std::vector<capture::DeviceInfo>> m_known; // the watcher's thread only, once started
    capture::PacedWorker m_worker;
};
