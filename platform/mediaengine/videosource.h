#pragma once

#include "camera.h"
#include "enginetrace.h"
#include "pacedworker.h"

#include <functional>
#include <memory>
#include <vector>

// Where a publication's or a preview's pictures come from: a camera (the
// test pattern included), or the host, asked for each picture at the frame
// rate. Pictures are handed on packed, on the source's own thread. Not for
// use by several threads at once.
class VideoSource
{
public:
    using OnFrame = std::function<void(unsigned char *data, int length, int width, int height)>;
    // Fills buffer (kAveMaxExternalFrameBytes) and says what it holds.
    using Request = std::function<void(unsigned char *buffer, int *length, int *width, int *height)>;

    explicit VideoSource(const EngineTrace &trace)
        : m_trace(trace)
    { }
    ~VideoSource() { stop(); }
    VideoSource(const VideoSource &) = delete;
    VideoSource &operator=(const VideoSource &) = delete;

    // AveOk or an AveError; a running source stops first.
    int startCamera(std::unique_ptr<capture::Camera> camera, const capture::VideoFormat &format, OnFrame onFrame);
    int startExternal(int fps, Request request, OnFrame onFrame);
    // The running source again at another size and rate.
    int restart(const capture::VideoFormat &format);
    // Returns once no picture is being handed on any more.
    void stop();
    bool isCamera() const { return m_camera != nullptr; }
    bool isExternal() const { return m_external.isRunning(); }

private:
    int runCamera(const capture::VideoFormat &format);
    int runExternal(int fps);

    const EngineTrace &m_trace;
    OnFrame m_onFrame;
    Request m_request;
    std::unique_ptr<capture::Camera> m_camera;
    capture::PacedWorker m_external;
    std::vector<unsigned char> m_packed; // the camera's thread only
};
