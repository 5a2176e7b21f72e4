#pragma once

#include "cameralist.h"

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
    ~LocalVideoCapture();

    std::vector<capture::DeviceInfo> cameras() const;
    std::string currentCamera() const;
    std::string currentCameraName() const;
    // Refused with NoDevice for an id not listed; a running capture moves to
    // the new camera.
    capture::CaptureError setCurrentCamera(const std::string &id);
    capture::CaptureError setFormat(const capture::VideoFormat &format);
    capture::VideoFormat format() const;

    // Starts or stops capturing; starting again after a failure retries.
    capture::CaptureError setRunning(bool running);
    bool isRunning() const;
    // Lets go of a camera that reported a failure.
    void stopFailed();

private:
    capture::CaptureError startLocked();
    void stopLocked();

    const std::shared_ptr<const capture::CameraList> m_cameras;
    const Callbacks m_callbacks;
    mutable std::mutex m_mutex;
    std::string m_current;
    capture::VideoFormat m_format;
    bool m_wanted = false;
    std::unique_ptr<capture::Camera> m_camera;
};
