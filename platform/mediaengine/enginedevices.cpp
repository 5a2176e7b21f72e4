/*
 * Keeps one listing per kind of device and resolves indexes against it. count replaces the
 * listing; device, isListed and openCamera read the kept one, so an index names the same device
 * until the next count. m_mutex guards the listings and is not held while a camera opens.
 */
#include "enginedevices.h"

#include "aveerror.h"
#include "devicechoice.h"
#include "testpatterncamera.h"

int aveErrorOf(capture::CaptureError error)
{
    switch (error) {
    case capture::CaptureError::None:
        return AveOk;
    case capture::CaptureError::DeviceBusy:
        return AveErrDeviceBusy;
    case capture::CaptureError::NoDevice:
        return AveErrNoDevice;
    case capture::CaptureError::InvalidArgument:
        return AveErrInvalidArgument;
    // Failures without a code of their own share the general one.
    default:
        return AveErrFailed;
    }
}

EngineDevices::EngineDevices(std::vector<std::shared_ptr<capture::CameraProvider>> cameras,
                             std::vector<std::shared_ptr<capture::AudioProvider>> audio)
    : m_cameraProviders(std::move(cameras))
    , m_audioProviders(std::move(audio))
{ }

std::vector<capture::DeviceInfo> EngineDevices::list(Kind kind) const
{
    switch (kind) {
    case Cameras:
        return capture::listAll(m_cameraProviders, &capture::CameraProvider::cameras);
    case Microphones:
        return capture::listAll(m_audioProviders, &capture::AudioProvider::microphones);
    case Speakers:
        return capture::listAll(m_audioProviders, &capture::AudioProvider::speakers);
    }
    return {};
}

// Call with m_mutex held and use the reference only while it is. The flag, not an empty vector,
// tells whether a listing was made, so a machine without devices is not asked at each lookup.
std::vector<capture::DeviceInfo> &EngineDevices::listed(Kind kind)
{
    if (!m_listed[kind]) {
        m_devices[kind] = list(kind);
        m_listed[kind] = true;
    }
    return m_devices[kind];
}

int EngineDevices::count(Kind kind)
{
    // Listed before the lock is taken, so a slow provider does not block lookups in the old
    // listing.
    std::vector<capture::DeviceInfo> devices = list(kind);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices[kind] = std::move(devices);
    m_listed[kind] = true;
    return int(m_devices[kind].size());
}

bool EngineDevices::device(Kind kind, int index, capture::DeviceInfo &out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::vector<capture::DeviceInfo> &devices = listed(kind);
    // With two devices 0 and 1 pass, -1 and 2 do not.
    if (index < 0 || size_t(index) >= devices.size())
        return false;
    // Copied out, because a count on another thread may replace the listing once the lock is gone.
    out = devices[size_t(index)];
    return true;
}

bool EngineDevices::isListed(Kind kind, int index)
{
    capture::DeviceInfo unused;
    return device(kind, index, unused);
}

std::unique_ptr<capture::Camera> EngineDevices::openCamera(int index, const EngineTrace &trace, int &result)
{
    capture::DeviceInfo camera;
    if (!device(Cameras, index, camera)) {
        trace.format(AveTraceError, "no camera at index %d", index);
        result = AveErrNoDevice;
        return nullptr;
    }
    if (camera.id == capture::TestPatternCameraProvider::kId)
        trace.format(AveTraceInfo, "camera %d is the test pattern: no camera of this machine is used", index);
    capture::CaptureError error = capture::CaptureError::None;
    // Opened by the listed id, not by the index. A camera unplugged since the listing can
    // therefore still fail here.
    std::unique_ptr<capture::Camera> opened = capture::openListed(
        m_cameraProviders, camera.id, &capture::CameraProvider::cameras, &capture::CameraProvider::open, error);
    if (!opened) {
        trace.format(AveTraceError, "camera %d (%s) cannot be opened: %s", index, camera.name.c_str(),
                     capture::captureErrorText(error));
        result = aveErrorOf(error);
        return nullptr;
    }
    result = AveOk;
    return opened;
}
