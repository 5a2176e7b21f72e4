/*
 * Previews one camera on a thread of its own. startPreview stores the id and profile and starts
 * the thread; run opens the device, reports the outcome, sends the unlock pair where the camera
 * needs one and then listens on the bridge until a stop is requested. Frames reach the callback
 * through OnAveLocalVideoFrame, which compares their handle with the one run opened.
 */
#include "vqcamerathread.h"

#include "vqmediabridge.h"
#include "vqmediacallback.h"
#include "vqmediahelper.h"
#include "vqmedialog.h"

#include <chrono>
#include <thread>

namespace zorvi {

namespace {

const char *const vqcamerathreadLog = "private/vqcamerathread";
const char *const runName = "zorvi::VqCameraThread::run";

} // namespace

VqCameraThread::VqCameraThread(VqMediaHelper &helper, VqMediaBridge &bridge)
    : m_helper(helper)
    , m_bridge(bridge)
{ }

VqCameraThread::~VqCameraThread()
{
    // The wait belongs in this destructor, because run uses members of this class that are gone by
    // the time the base destructor runs.
    stopAndWait();
}

void VqCameraThread::startPreview(const std::string &previewId, const VqMediaProfile &profile)
{
    // run reads both members without a lock, so they are written before the thread starts.
    m_previewId = previewId;
    m_profile = profile;
    start();
}

// The camera opened here is closed here, also when a stop came first.
void VqCameraThread::run()
{
    AveEngine &engine = m_helper.engine();
    const VqDeviceInfo camera = m_profile.cameraInfo();
    int handle = -1;
    const int opened = engine.AveOpenVideoDevice(&handle, camera.deviceIndex(), m_profile.fps(), m_profile.videoWidth(),
                                                 m_profile.videoHeight(), 2000, m_profile.winId());
    if (opened != 0) {
        setResult(false);
        if (VqMediaCallback *callback = m_callback)
            callback->mediaFailed(m_previewId, "open camera failed:" + camera.deviceName(), 0);
        return;
    }
    m_handle = handle;
    if (VqMediaCallback *callback = m_callback)
        callback->mediaSuccess(m_previewId);
    int first = 0;
    int second = 0;
    if (m_helper.getCameraencrypt(camera.deviceIndex(), first, second)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        engine.AveSetCameraPassWord(handle, first, second);
    }
    setResult(true);
    // m_handle is already set here, so the first frame delivered can match it.
    m_bridge.addListener(this);
    while (!stopRequested())
        sleepMs(50);
    // Listening ends before the device is closed, while the handle still names an open camera.
    m_bridge.removeListener(this);
    VqMediaLog::instance().log(vqcamerathreadLog, __LINE__, runName, "stop locale camera start");
    engine.AveCloseVideoDevice(handle, m_profile.cameraInfo().deviceIndex());
    VqMediaLog::instance().log(vqcamerathreadLog, __LINE__, runName, "stop locale camera end");
}

void VqCameraThread::OnAveLocalVideoFrame(unsigned char *data, int length, int handle, int width, int height)
{
    VqMediaCallback *callback = m_callback;
    if (callback && handle == m_handle)
        callback->yuvData(m_previewId, data, length, width, height);
}

} // namespace zorvi
