#pragma once

#include "audiodevice.h"
#include "camera.h"
#include "enginetrace.h"

#include <memory>
#include <mutex>
#include <vector>

// The engine's cameras, microphones and speakers by index. A kind is listed
// again when it is counted; names and opens by index use the last listing, so
// indexes stay put between a count and the calls that follow it.
class EngineDevices
{
public:
    enum Kind { Cameras, Microphones, Speakers };

    EngineDevices(std::vector<std::shared_ptr<capture::CameraProvider>> cameras,
                  std::vector<std::shared_ptr<capture::AudioProvider>> audio);

    // Lists the kind again and answers its count.
    int count(Kind kind);
    // False for an index outside the last listing (listed first when never).
    bool device(Kind kind, int index, capture::DeviceInfo &out);
    bool isListed(Kind kind, int index);

    const std::vector<std::shared_ptr<capture::AudioProvider>> &audioProviders() const { return m_audioProviders; }

    // The camera at index (the trace says so when it is the test pattern).
    // Null with an AveError in result when the index names no camera or the
    // camera cannot be opened.
    std::unique_ptr<capture::Camera> openCamera(int index, const EngineTrace &trace, int &result);

private:
    std::vector<capture::DeviceInfo> list(Kind kind) const;
    std::vector<capture::DeviceInfo> &listed(Kind kind);

    const std::vector<std::shared_ptr<capture::CameraProvider>> m_cameraProviders;
    const std::vector<std::shared_ptr<capture::AudioProvider>> m_audioProviders;
    std::mutex m_mutex;
    bool m_listed[3] = {false, false, false};
    std::vector<capture::DeviceInfo> m_devices[3];
};

// The AveError that stands for a failure of the capture core.
int aveErrorOf(capture::CaptureError error);
