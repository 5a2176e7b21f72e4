#include "localvideocapture.h"

#include "devicechoice.h"

using capture::CaptureError;

LocalVideoCapture::LocalVideoCapture(std::shared_ptr<const capture::CameraList> cameras, const std::string &preferred,
                                     Callbacks callbacks)
    : m_cameras(std::move(cameras))
    , m_callbacks(std::move(callbacks))
    , m_current(capture::chooseDevice(m_cameras->cameras(), preferred))
{ }

LocalVideoCapture::~LocalVideoCapture()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    stopLocked();
}

std::vector<capture::DeviceInfo> LocalVideoCapture::cameras() const
{
    return m_cameras->cameras();
}

std::string LocalVideoCapture::currentCamera() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_current;
}

std::string LocalVideoCapture::currentCameraName() const
{
    const std::string id = currentCamera();
    for (const capture::DeviceInfo &camera : cameras())
        if (camera.id == id)
            return camera.name;
    return id;
}

CaptureError LocalVideoCapture::setCurrentCamera(const std::string &id)
{
    if (!capture::isListed(m_cameras->cameras(), id))
        return CaptureError::NoDevice;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (id == m_current)
        return CaptureError::None;
    m_current = id;
    if (!m_wanted)
        return CaptureError::None;
    stopLocked();
    return startLocked();
}

CaptureError LocalVideoCapture::setFormat(const capture::VideoFormat &format)
{
    if (!capture::isValidVideoFormat(format))
        return CaptureError::InvalidArgument;
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool changed
        = format.width != m_format.width || format.height != m_format.height || format.maxFps != m_format.maxFps;
    m_format = format;
    if (!changed || !m_wanted)
        return CaptureError::None;
    stopLocked();
    return startLocked();
}

capture::VideoFormat LocalVideoCapture::format() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_format;
}

CaptureError LocalVideoCapture::setRunning(bool running)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wanted = running;
    if (!running) {
        stopLocked();
        return CaptureError::None;
    }
    return m_camera ? CaptureError::None : startLocked();
}

bool LocalVideoCapture::isRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_camera != nullptr;
}

void LocalVideoCapture::stopFailed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    stopLocked();
}

CaptureError LocalVideoCapture::startLocked()
{
    if (m_current.empty())
        return CaptureError::NoDevice;
    CaptureError error = CaptureError::None;
    std::unique_ptr<capture::Camera> camera = m_cameras->open(m_current, error);
    if (!camera)
        return error == CaptureError::None ? CaptureError::Failed : error;
    error = camera->start(m_format, {m_callbacks.onFrame, m_callbacks.onFailure});
    if (error != CaptureError::None)
        return error;
    m_camera = std::move(camera);
    return CaptureError::None;
}

void LocalVideoCapture::stopLocked()
{
    if (!m_camera)
        return;
    m_camera->stop();
    m_camera.reset();
}
