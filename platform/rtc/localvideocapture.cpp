/*
 * Ties a camera list to a RunningDevice that opens and starts the chosen camera, reading the
 * wanted format afresh at each start.
 */
#include "localvideocapture.h"

using capture::CaptureError;

LocalVideoCapture::LocalVideoCapture(std::shared_ptr<const capture::CameraList> cameras, const std::string &preferred,
                                     Callbacks callbacks)
    : m_callbacks(std::move(callbacks))
    , m_camera([cameras] { return cameras->cameras(); },
               [cameras](const std::string &id, CaptureError &error) { return cameras->open(id, error); },
               [this](capture::Camera &camera) {
                   return camera.start(format(), {m_callbacks.onFrame, m_callbacks.onFailure});
               },
               preferred)
{ }

// An unchanged format returns early and leaves a running camera undisturbed. The lock must be
// released before restart, because the start function calls format(), which takes the same mutex.
CaptureError LocalVideoCapture::setFormat(const capture::VideoFormat &format)
{
    if (!capture::isValidVideoFormat(format))
        return CaptureError::InvalidArgument;
    {
        std::lock_guard<std::mutex> lock(m_formatMutex);
        if (format.width == m_format.width && format.height == m_format.height && format.maxFps == m_format.maxFps)
            return CaptureError::None;
        m_format = format;
    }
    return m_camera.restart();
}

capture::VideoFormat LocalVideoCapture::format() const
{
    std::lock_guard<std::mutex> lock(m_formatMutex);
    return m_format;
}
