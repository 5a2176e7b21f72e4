/*
 * Feeds one frame callback from either a camera or a paced worker that asks the host for pictures.
 * Both start calls stop the running source first, store the callbacks and then hand over to
 * runCamera() or runExternal(). restart() uses those same two again with the stored callbacks, so
 * only the format has to be given.
 */
#include "videosource.h"

#include "aveerror.h"
#include "aveobserver.h"
#include "enginedevices.h"
#include "mediapacket.h"

#include <chrono>

int VideoSource::startCamera(std::unique_ptr<capture::Camera> camera, const capture::VideoFormat &format,
                             OnFrame onFrame)
{
    // Comes before the argument check, so even a refused call ends the earlier source.
    stop();
    if (!camera || !onFrame)
        return AveErrInvalidArgument;
    m_camera = std::move(camera);
    // Must be set before the camera starts, because its frame callback calls m_onFrame.
    m_onFrame = std::move(onFrame);
    const int result = runCamera(format);
    // Without this, isCamera() would report a camera that never started.
    if (result != AveOk)
        m_camera.reset();
    return result;
}

int VideoSource::runCamera(const capture::VideoFormat &format)
{
    if (!capture::isValidVideoFormat(format))
        return AveErrInvalidArgument;
    capture::CameraCallbacks callbacks;
    callbacks.onFrame = [this](const capture::I420Frame &frame) {
        // Resized for each frame because the camera decides the size; the pointer handed on is
        // valid only until the next frame reuses the buffer.
        m_packed.resize(capture::i420Size(frame.width, frame.height));
        capture::copyPacked(frame, m_packed.data());
        m_onFrame(m_packed.data(), int(m_packed.size()), frame.width, frame.height);
    };
    callbacks.onError = [this](capture::CaptureError error, const std::string &text) {
        m_trace.format(AveTraceError, "camera stopped: %s %s", capture::captureErrorText(error), text.c_str());
    };
    const capture::CaptureError error = m_camera->start(format, std::move(callbacks));
    if (error == capture::CaptureError::None)
        return AveOk;
    m_trace.format(AveTraceError, "camera does not start: %s", capture::captureErrorText(error));
    return aveErrorOf(error);
}

int VideoSource::startExternal(int fps, Request request, OnFrame onFrame)
{
    stop();
    if (!request || !onFrame)
        return AveErrInvalidArgument;
    m_request = std::move(request);
    m_onFrame = std::move(onFrame);
    return runExternal(fps);
}

int VideoSource::runExternal(int fps)
{
    if (fps < 1 || fps > 60)
        return AveErrInvalidArgument;
    // The closure owns the buffer and the flag, so they live as long as it does. A new run gets a
    // fresh flag and may warn once again.
    auto buffer = std::make_shared<std::vector<unsigned char>>(kAveMaxExternalFrameBytes);
    auto warned = std::make_shared<bool>(false);
    // Integer division gives whole microseconds: 30 fps becomes an interval of 33333.
    m_external.start(std::chrono::microseconds(1000000 / fps), [this, buffer, warned] {
        int length = 0;
        int width = 0;
        int height = 0;
        m_request(buffer->data(), &length, &width, &height);
        // A length of zero is the host's way to say it has no picture this time; the turn passes
        // without a warning.
        if (length == 0)
            return;
        // The sign is tested first, since a negative length would turn into a huge size_t.
        if (length < 0 || size_t(length) != mediaFrameBytes(width, height)) {
            if (!*warned)
                m_trace.format(AveTraceWarning, "an outside picture of %d bytes for %d x %d is not sent", length, width,
                               height);
            *warned = true;
            return;
        }
        m_onFrame(buffer->data(), length, width, height);
    });
    return AveOk;
}

int VideoSource::restart(const capture::VideoFormat &format)
{
    // Checked before anything stops, so a bad format leaves the running source untouched.
    if (!capture::isValidVideoFormat(format))
        return AveErrInvalidArgument;
    if (m_camera) {
        m_camera->stop();
        return runCamera(format);
    }
    if (m_external.isRunning())
        return runExternal(format.maxFps);
    return AveOk;
}

void VideoSource::stop()
{
    if (m_camera) {
        // The camera's callbacks hold this object, so it is stopped before it is released.
        m_camera->stop();
        m_camera.reset();
    }
    m_external.stop();
}
