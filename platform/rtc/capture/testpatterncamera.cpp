/*
 * Serves the test pattern as a camera: the provider opens it by id, and start() hands a paced
 * worker the job of drawing, numbering and delivering each picture.
 */
#include "testpatterncamera.h"

#include "testpattern.h"

#include <chrono>

namespace capture {

CaptureError TestPatternCamera::start(const VideoFormat &format, CameraCallbacks callbacks)
{
    // Comes before the format check, so a refused format also ends the previous run.
    stop();
    if (!isValidVideoFormat(format))
        return CaptureError::InvalidArgument;
    auto buffer = std::make_shared<I420Buffer>(format.width, format.height);
    // Held by pointer because the lambda's own captures are const when it runs; each start makes a
    // new counter from 0.
    auto next = std::make_shared<uint64_t>(0);
    m_worker.start(
        std::chrono::microseconds(1000000 / format.maxFps), [buffer, next, onFrame = std::move(callbacks.onFrame)] {
            const uint64_t number = (*next)++;
            drawTestPattern(*buffer, number);
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            if (onFrame)
                onFrame(buffer->view(number, std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
        });
    return CaptureError::None;
}

std::unique_ptr<Camera> TestPatternCameraProvider::open(const std::string &id, CaptureError &error)
{
    if (id != kId) {
        error = CaptureError::NoDevice;
        return nullptr;
    }
    error = CaptureError::None;
    return std::make_unique<TestPatternCamera>();
}

} // namespace capture
