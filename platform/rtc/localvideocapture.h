#pragma once

#include "cameralist.h"
#include "runningdevice.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The engine's own camera: which one, at what size, and whether it runs.
// Pictures and failures come on the camera's thread.
class LocalVideoCapture
{
public:
    struct Callbacks
    {
        std::function<void(const capture::I420Frame &)> onFrame;
        // The running capture failed and has ended; call stopFailed from
        // another thread to let go of the camera.
        std::function<void(capture::CaptureError, const std::string &)> onFailure;
    };

    // Starts out on the camera preferred names (id or name) when listed, else
    // on the first listed.
    LocalVideoCapture(std::shared_ptr<const capture::CameraList> cameras, const std::string &preferred,
                      Callbacks callbacks);

    std::vector<capture::DeviceInfo> cameras() const { return m_camera.devices(); }
    std::string currentCamera() const { return m_camera.current(); }
    std::string currentCameraName() const { return m_camera.currentName(); }
    // Refused with NoDevice for an id not listed; a running capture moves to
    // the new camera.
    capture::CaptureError setCurrentCamera(const std::string &id) { return m_camera.select(id); }
    // A running capture starts again at the new format.
    capture::CaptureError setFormat(const capture::VideoFormat &format);

    // Starts or stops capturing; starting again after a failure retries.
    capture::CaptureError setRunning(bool running) { return m_camera.setRunning(running); }
    bool isRunning() const { return m_camera.isRunning(); }
    // Lets go of a camera that reported a failure.
    void stopFailed() { m_camera.stopFailed(); }

private:
    capture::VideoFormat format() const;

    const Callbacks m_callbacks;
    mutable std::mutex m_formatMutex;
    capture::VideoFormat m_format;
    capture::RunningDevice<capture::Camera> m_camera; // last: its start reads the members above
};
