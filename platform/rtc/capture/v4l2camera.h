#pragma once

#include "camera.h"
#include "pixelconverter.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace capture {

// A video capture device of the kernel's video interface, read through
// memory-mapped buffers. Layouts the device offers natively are converted
// here; anything else (compressed pictures) is unpacked by libv4l first.
class V4l2Camera : public Camera
{
public:
    explicit V4l2Camera(std::string path);
    ~V4l2Camera() override;
    CaptureError start(const VideoFormat &format, CameraCallbacks callbacks) override;
    void stop() override;

private:
    struct Mapping
    {
        void *start = nullptr;
        size_t length = 0;
    };

    CaptureError setUp(const VideoFormat &format);
    void tearDown();
    void run(CameraCallbacks callbacks);

    const std::string m_path;
    int m_fd = -1;
    std::vector<Mapping> m_buffers;
    PixelConverter m_converter;
    VideoFormat m_format;
    bool m_streaming = false;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};

// Lists "video<N>" nodes of a folder ("/dev" on a real machine) that can
// capture pictures and stream them.
class V4l2CameraProvider : public CameraProvider
{
public:
    explicit V4l2CameraProvider(std::string deviceFolder = "/dev");
    std::vector<DeviceInfo> cameras() override;
    std::unique_ptr<Camera> open(const std::string &id, CaptureError &error) override;

private:
    const std::string m_folder;
};

} // namespace capture
