#pragma once

#include "capturetypes.h"
#include "devicechoice.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The chosen device of one kind, and the opened instance of it while it is
// wanted running. Any thread may call; a running device moves along when
// another is chosen.
template<class Device> class RunningDevice
{
public:
    using List = std::function<std::vector<capture::DeviceInfo>()>;
    using Open = std::function<std::unique_ptr<Device>(const std::string &, capture::CaptureError &)>;
    using Start = std::function<capture::CaptureError(Device &)>;

    // Starts out on the device preferred names (id or name) when listed, else
    // on the first listed.
    RunningDevice(List list, Open open, Start start, const std::string &preferred)
        : m_list(std::move(list))
        , m_open(std::move(open))
        , m_start(std::move(start))
        , m_current(capture::chooseDevice(m_list(), preferred))
    { }
    ~RunningDevice()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        stopLocked();
    }

    std::vector<capture::DeviceInfo> devices() const { return m_list(); }

    std::string current() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_current;
    }

    std::string currentName() const
    {
        const std::string id = current();
        for (const capture::DeviceInfo &device : devices())
            if (device.id == id)
                return device.name;
        return id;
    }

    // Refused with NoDevice for an id not listed.
    capture::CaptureError select(const std::string &id)
    {
        if (!capture::isListed(devices(), id))
            return capture::CaptureError::NoDevice;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (id == m_current)
            return capture::CaptureError::None;
        m_current = id;
        return restartLocked();
    }

    // Starting again after a failure retries.
    capture::CaptureError setRunning(bool running)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_wanted = running;
        if (!running) {
            stopLocked();
            return capture::CaptureError::None;
        }
        return m_device ? capture::CaptureError::None : startLocked();
    }

    bool isRunning() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_device != nullptr;
    }

    // Lets go of a device that reported a failure.
    void stopFailed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        stopLocked();
    }

    // Starts a running device again, to take up what start does now.
    capture::CaptureError restart()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return restartLocked();
    }

private:
    capture::CaptureError restartLocked()
    {
        if (!m_wanted)
            return capture::CaptureError::None;
        stopLocked();
        return startLocked();
    }

    capture::CaptureError startLocked()
    {
        if (m_current.empty())
            return capture::CaptureError::NoDevice;
        capture::CaptureError error = capture::CaptureError::None;
        std::unique_ptr<Device> device = m_open(m_current, error);
        if (!device)
            return error == capture::CaptureError::None ? capture::CaptureError::Failed : error;
        error = m_start(*device);
        if (error == capture::CaptureError::None)
            m_device = std::move(device);
        return error;
    }

    void stopLocked()
    {
        if (!m_device)
            return;
        m_device->stop();
        m_device.reset();
    }

    const List m_list;
    const Open m_open;
    const Start m_start;
    mutable std::mutex m_mutex;
    std::string m_current;
    bool m_wanted = false;
    std::unique_ptr<Device> m_device;
};
