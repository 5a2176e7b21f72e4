#pragma once

#include "capturetypes.h"
#include "i420buffer.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace capture {

// What a capture delivers: pictures of exactly this size, at most maxFps a
// second.
struct VideoFormat
{
    int width = 640;
    int height = 480;
    int maxFps = 15;
};

// Width and height from 16 to 4096 and even; 1 to 60 pictures a second.
bool isValidVideoFormat(const VideoFormat &format);

// Both run on the camera's own thread. After onError the capture has ended;
// the owner still calls stop (never from inside a callback).
struct CameraCallbacks
{
    std::function<void(const I420Frame &)> onFrame;
    std::function<void(CaptureError, const std::string &)> onError;
};

// One opened camera. Frames flow from start until stop, which waits until no
// callback runs any more; the destructor stops.
class Camera
{
public:
    virtual ~Camera() = default;
    virtual CaptureError start(const VideoFormat &format, CameraCallbacks callbacks) = 0;
    virtual void stop() = 0;
};

// A source of cameras: lists them and opens one by id.
class CameraProvider
{
public:
    virtual ~CameraProvider() = default;
    virtual std::vector<DeviceInfo> cameras() = 0;
    // Null with the reason in error when the id is not this provider's or
    // the device cannot be opened.
    virtual std::unique_ptr<Camera> open(const std::string &id, CaptureError &error) = 0;
};

} // namespace capture
