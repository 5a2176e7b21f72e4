#pragma once

#include "camera.h"
#include "pacedworker.h"

namespace capture {

// The camera every machine has: the moving test pattern, one picture per
// 1/maxFps second, numbered from 0 at each start.
class TestPatternCamera : public Camera
{
public:
    ~TestPatternCamera() override { stop(); }
    CaptureError start(const VideoFormat &format, CameraCallbacks callbacks) override;
    void stop() override { m_worker.stop(); }

private:
    PacedWorker m_worker;
};

// Lists the test-pattern camera, always.
class TestPatternCameraProvider : public CameraProvider
{
public:
    static constexpr const char *kId = "testpattern";
    static constexpr const char *kName = "Test pattern";

    std::vector<DeviceInfo> cameras() override { return {{kId, kName}}; }
    std::unique_ptr<Camera> open(const std::string &id, CaptureError &error) override;
};

} // namespace capture
