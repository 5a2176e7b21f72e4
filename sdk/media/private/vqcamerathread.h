#pragma once

#include "vqavelistener.h"
#include "vqthread.h"

#include "vqmediasdk/vqmediaprofile.h"

#include <atomic>
#include <string>

namespace zorvi {

class VqMediaBridge;
class VqMediaCallback;
class VqMediaHelper;

// Shows one local camera without publishing it: opens the camera in the
// engine, reports the outcome under the preview id, passes every captured
// frame of its camera on to the callback, and closes the camera once asked
// to stop.
class VqCameraThread : public VqThread, public VqAveListener
{
public:
    VqCameraThread(VqMediaHelper &helper, VqMediaBridge &bridge);
    // Stops and waits for the camera to be closed.
    ~VqCameraThread() override;

    // Before startPreview.
    void setCallback(VqMediaCallback *callback) { m_callback = callback; }
    void startPreview(const std::string &previewId, const VqMediaProfile &profile);

    void run() override;
    void OnAveLocalVideoFrame(unsigned char *data, int length, int handle, int width, int height) override;

private:
    VqMediaHelper &m_helper;
    VqMediaBridge &m_bridge;
    std::atomic<int> m_handle {-1};
    std::atomic<VqMediaCallback *> m_callback {nullptr};
    std::string m_previewId;
    VqMediaProfile m_profile;
};

} // namespace zorvi
