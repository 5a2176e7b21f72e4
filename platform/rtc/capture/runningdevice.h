#pragma once

#include "capturetypes.h"
#include "devicechoice.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace capture {

// The chosen device of one kind, and the opened instance of it while it is
// wanted running. Any thread may call; a running device moves along when
// another is chosen.
template<class Device> class RunningDevice
{
public:
    using List = std::function<std::vector<DeviceInfo>()>;
    using Open = std::function<std::unique_ptr<Device>(const std::string &, CaptureError &)>;
    using Start = std::function<CaptureError(Device &)>;

    // Starts out on the device preferred names (id or name) when listed, else
    // on the first listed.
    RunningDevice(List list, Open open, Start start, const std::string &preferred)
        : m_list(std::move(list))
        , m_open(std::move(open))
        , m_start(std::move(start))
        , m_current(chooseDevice(m_list(), preferred))
    { }
    ~RunningDevice()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        stopLocked();
    }

    std::vector<DeviceInfo> devices() const { return m_list(); }

    std::string current() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_current;
    }

    std::string currentName() const
    {
        const std::string id = current();
        for (const DeviceInfo &device : devices())
            if (device.id == id)
                return device.name;
        return id;
    }

    // Refused with NoDevice for an id not listed.
    CaptureError select(const std::string &id)
    {
        if (!isListed(devices(), id))
            return CaptureError::NoDevice;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (id == m_current)
            return CaptureError::None;
        m_current = id;
        return restartLocked();
    }

    // Starting again after a failure retries.
    CaptureError setRunning(bool running)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_wanted = running;
        if (!running) {
            stopLocked();
            return CaptureError::None;
        }
        return m_device ? CaptureError::None : startLocked();
    }

    bool isRunning() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_device != nullptr;
    }

    // How many times a device was started: a change says the one running now
    // is new (another chosen, or started again).
    uint64_t starts() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_starts;
    }

    // Lets go of a device that reported a failure.
    void stopFailed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        stopLocked();
    }

    // Starts a running device again, to take up what start does now.
    CaptureError restart()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return restartLocked();
    }

private:
    CaptureError restartLocked()
    {
        if (!m_wanted)
            return CaptureError::None;
        stopLocked();
        return startLocked();
    }

    CaptureError startLocked()
    {
        if (m_current.empty())
            return CaptureError::NoDevice;
        CaptureError error = CaptureError::None;
        std::unique_ptr<Device> device = m_open(m_current, error);
        if (!device)
            return error == CaptureError::None ? CaptureError::Failed : error;
        error = m_start(*device);
        if (error == CaptureError::None) {
            m_device = std::move(device);
            ++m_starts;
        }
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
    uint64_t m_starts = 0;
};

} // namespace capture
