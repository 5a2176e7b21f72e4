/*
 * Answers the engine's calls without doing any media work. Each Ave call passes through call and
 * answer, which record its name and arguments as text and return the result scripted for that
 * name, or AveOk. Scripts, device lists and volumes are set from outside, and open calls draw
 * their handles from one shared counter. raise and trace play the engine's part in the other
 * direction, towards the installed sink and trace callback. m_mutex guards all of this state and
 * is released before a delay, a hook or an observer runs, so these may call the engine again.
 */
#include "fakeaveengine.h"

#include <sstream>
#include <thread>

namespace {

std::string argText(const char *text)
{
    // A null text is recorded as the word null, as streaming a null char pointer is undefined.
    return text ? std::string(text) : std::string("null");
}

// Chosen over the template for bool, which a stream would print as 1 or 0.
std::string argText(bool value)
{
    return value ? "true" : "false";
}

template<class T> std::string argText(const T &value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// Records whether a pointer was given and not its address, which differs from run to run and could
// not be compared.
template<class T> std::string argText(T *pointer)
{
    return pointer ? "ptr" : "null";
}

} // namespace

template<class... Args> int FakeAveEngine::call(const char *name, const Args &...args)
{
    // Braces keep the arguments in order: AveSetRecordingDevice(1, 0) is recorded under its name
    // with "1" and "0".
    return answer(name, {argText(args)...});
}

// Everything needed from the script is copied under the lock; the waiting and the hook come after
// it. A hook that calls the engine would otherwise lock m_mutex twice on one thread.
int FakeAveEngine::answer(const std::string &name, std::vector<std::string> args)
{
    std::chrono::milliseconds delay {0};
    std::function<void(AveObserver *)> during;
    AveObserver *observer = nullptr;
    int result = AveOk;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded before the delay, so another thread can see that a call has begun while it is
        // still running.
        m_calls.push_back({name, std::move(args)});
        // find adds no script for a name that has none; such a call answers AveOk at once.
        auto found = m_scripts.find(name);
        if (found != m_scripts.end()) {
            Script &script = found->second;
            delay = script.delay;
            during = script.during;
            if (!script.results.empty()) {
                // Results are used up from the front: 7 and 8 answer the next two calls, and later
                // ones get AveOk. Delay and hook stay in force.
                result = script.results.front();
                script.results.erase(script.results.begin());
            }
        }
        // The sink as it was when the call began. During AveSetSDKSink the hook thus gets the
        // previous one, since the new one is stored after the call has been answered.
        observer = m_observer;
    }
    if (delay.count() > 0)
        std::this_thread::sleep_for(delay);
    if (during)
        during(observer);
    return result;
}

// A failing open still writes a handle, as an engine may: callers must not
// keep it.
int FakeAveEngine::withHandle(int result, int *handle)
{
    // A scripted failure takes precedence over the missing pointer.
    if (!handle)
        return result != AveOk ? result : AveErrInvalidArgument;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The counter does not advance on failure. If the next handle is 5, a failing open writes 5,
    // and the next successful one writes 5 too and leaves 6.
    if (result != AveOk) {
        *handle = m_nextHandle;
        return result;
    }
    *handle = m_nextHandle++;
    return AveOk;
}

// The list comes as a pointer to member, so it is looked up under the lock taken here and not by
// the caller, while a setter may be replacing it.
int FakeAveEngine::listed(const std::vector<capture::DeviceInfo> FakeAveEngine::*list, int index, char *name,
                          int nameBytes, char *id, int idBytes)
{
    // Sizes below 1 are refused before they are cast to size_t, where a negative one would become
    // huge.
    if (!name || !id || nameBytes < 1 || idBytes < 1)
        return AveErrInvalidArgument;
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::vector<capture::DeviceInfo> &devices = this->*list;
    if (index < 0 || size_t(index) >= devices.size())
        return AveErrNoDevice;
    capture::copyDeviceText(devices[size_t(index)].name, name, size_t(nameBytes));
    capture::copyDeviceText(devices[size_t(index)].id, id, size_t(idBytes));
    return AveOk;
}

void FakeAveEngine::setResults(const std::string &call, std::vector<int> results)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces results not yet used and leaves the delay and hook of the same call alone.
    m_scripts[call].results = std::move(results);
}

void FakeAveEngine::setDelay(const std::string &call, std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Holds for all later calls of that name until set again; zero takes it away.
    m_scripts[call].delay = delay;
}

// The hook runs on the calling thread after the delay and before the call returns, which allows an
// event to arrive in the middle of a call. An empty function removes it.
void FakeAveEngine::setDuringCall(const std::string &call, std::function<void(AveObserver *)> hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scripts[call].during = std::move(hook);
}

// A copy, so the caller can go through it while other threads add calls.
std::vector<FakeAveCall> FakeAveEngine::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::vector<std::string> FakeAveEngine::callNames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> names;
    for (const FakeAveCall &c : m_calls)
        names.push_back(c.name);
    return names;
}

int FakeAveEngine::callCount(const std::string &call) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int count = 0;
    for (const FakeAveCall &c : m_calls)
        count += c.name == call;
    return count;
}

void FakeAveEngine::clearCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Forgets the record only; scripts, handles and device lists stay.
    m_calls.clear();
}

void FakeAveEngine::setCameras(std::vector<capture::DeviceInfo> cameras)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The position in the vector is the index AveGetCaptureDevice takes.
    m_cameras = std::move(cameras);
}

void FakeAveEngine::setMicrophones(std::vector<capture::DeviceInfo> microphones)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_microphones = std::move(microphones);
}

void FakeAveEngine::setSpeakers(std::vector<capture::DeviceInfo> speakers)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_speakers = std::move(speakers);
}

void FakeAveEngine::setVersion(const std::string &version)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_version = version;
}

void FakeAveEngine::setCameraUnlockTable(std::vector<AveCameraUnlock> table)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Kept for cameraUnlockTable to return; AveSetCameraPassWord does not consult it.
    m_cameraUnlocks = std::move(table);
}

std::vector<AveCameraUnlock> FakeAveEngine::cameraUnlockTable() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cameraUnlocks;
}

AveObserver *FakeAveEngine::observer() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_observer;
}

AveTraceCallback *FakeAveEngine::traceCallback() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_trace;
}

bool FakeAveEngine::raise(int slot)
{
    // observer releases the lock before the event is raised, so the sink may call the engine from
    // within it.
    AveObserver *sink = observer();
    if (!sink)
        return false;
    raiseAveSlot(*sink, slot);
    // Tells that a sink was there, not that the slot exists: 25 raises nothing and still answers
    // true.
    return true;
}

void FakeAveEngine::trace(int level, const std::string &text)
{
    // Passes on lines of all levels, as AveSetTraceFilter is recorded without taking effect here.
    if (AveTraceCallback *callback = traceCallback())
        callback->OnAveTrace(level, text.data(), int(text.size()));
}

int FakeAveEngine::AveCreate(int a, int b, int c)
{
    return call("AveCreate", a, b, c);
}

int FakeAveEngine::AveSetSDKSink(AveObserver *observer)
{
    const int result = call("AveSetSDKSink", observer);
    // A refused call keeps the old sink. A null observer is stored like any other and ends the
    // events of raise.
    if (result == AveOk) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_observer = observer;
    }
    return result;
}

int FakeAveEngine::AveGetSDKVersion(char *buffer)
{
    const int result = call("AveGetSDKVersion", static_cast<void *>(buffer));
    // The scripted failure comes first and leaves the buffer untouched.
    if (result != AveOk)
        return result;
    if (!buffer)
        return AveErrInvalidArgument;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The buffer comes without a size, so the caller must provide kAveVersionBytes bytes.
    capture::copyDeviceText(m_version, buffer, kAveVersionBytes);
    return AveOk;
}

int FakeAveEngine::AveSetUserId(const char *userId)
{
    return call("AveSetUserId", userId);
}

int FakeAveEngine::AveSetTraceFilter(int filter)
{
    return call("AveSetTraceFilter", filter);
}

int FakeAveEngine::AveSetTraceCallback(AveTraceCallback *callback)
{
    const int result = call("AveSetTraceCallback", static_cast<void *>(callback));
    // trace uses the new callback from here on; a refused call leaves the previous one in place.
    if (result == AveOk) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_trace = callback;
    }
    return result;
}

int FakeAveEngine::AveNumberOfCaptureDevices()
{
    const int result = call("AveNumberOfCaptureDevices");
    // One int carries both count and error, so a scripted result other than AveOk is returned in
    // place of the count.
    if (result != AveOk)
        return result;
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_cameras.size());
}

int FakeAveEngine::AveGetCaptureDevice(int index, char *name, int nameBytes, char *uniqueId, int uniqueIdBytes)
{
    // Records the index and the two sizes, not the output buffers.
    const int result = call("AveGetCaptureDevice", index, nameBytes, uniqueIdBytes);
    return result != AveOk ? result
                           : listed(&FakeAveEngine::m_cameras, index, name, nameBytes, uniqueId, uniqueIdBytes);
}

int FakeAveEngine::AveGetNumOfRecordingDevices(int *count)
{
    const int result = call("AveGetNumOfRecordingDevices");
    // On a scripted failure count stays unwritten, unlike the volume calls below.
    if (result != AveOk)
        return result;
    if (!count)
        return AveErrInvalidArgument;
    std::lock_guard<std::mutex> lock(m_mutex);
    *count = int(m_microphones.size());
    return AveOk;
}

int FakeAveEngine::AveGetRecordingDeviceName(int index, char *name, char *guid)
{
    // No sizes are passed: both buffers must hold kAveAudioDeviceTextBytes bytes.
    const int result = call("AveGetRecordingDeviceName", index);
    return result != AveOk
        ? result
        : listed(&FakeAveEngine::m_microphones, index, name, kAveAudioDeviceTextBytes, guid, kAveAudioDeviceTextBytes);
}

int FakeAveEngine::AveGetNumOfPlayoutDevices(int *count)
{
    const int result = call("AveGetNumOfPlayoutDevices");
    if (result != AveOk)
        return result;
    if (!count)
        return AveErrInvalidArgument;
    std::lock_guard<std::mutex> lock(m_mutex);
    *count = int(m_speakers.size());
    return AveOk;
}

int FakeAveEngine::AveGetPlayoutDeviceName(int index, char *name, char *guid)
{
    const int result = call("AveGetPlayoutDeviceName", index);
    return result != AveOk
        ? result
        : listed(&FakeAveEngine::m_speakers, index, name, kAveAudioDeviceTextBytes, guid, kAveAudioDeviceTextBytes);
}

int FakeAveEngine::AveSetRecordingDevice(int index, int mode)
{
    return call("AveSetRecordingDevice", index, mode);
}

int FakeAveEngine::AveSetPlayoutDevice(int index)
{
    return call("AveSetPlayoutDevice", index);
}

int FakeAveEngine::AveGetMicVolume(int *volume)
{
    const int result = call("AveGetMicVolume");
    // Without a place to write to, a scripted failure is still returned ahead of the argument
    // error.
    if (!volume)
        return result != AveOk ? result : AveErrInvalidArgument;
    // Written on failure too, as an engine may: callers must not trust it.
    std::lock_guard<std::mutex> lock(m_mutex);
    *volume = m_micVolume;
    return result;
}

int FakeAveEngine::AveSetMicVolume(int volume)
{
    const int result = call("AveSetMicVolume", volume);
    // AveGetMicVolume reads back what was accepted here. The range is not checked, so 300 would be
    // returned as 300.
    if (result == AveOk) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_micVolume = volume;
    }
    return result;
}

int FakeAveEngine::AveGetSpeakerVolume(int *volume)
{
    const int result = call("AveGetSpeakerVolume");
    if (!volume)
        return result != AveOk ? result : AveErrInvalidArgument;
    // Written on failure too, as an engine may: callers must not trust it.
    std::lock_guard<std::mutex> lock(m_mutex);
    *volume = m_speakerVolume;
    return result;
}

int FakeAveEngine::AveSetSpeakerVolume(int volume)
{
    const int result = call("AveSetSpeakerVolume", volume);
    // A refused volume leaves the old one for AveGetSpeakerVolume.
    if (result == AveOk) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_speakerVolume = volume;
    }
    return result;
}

int FakeAveEngine::AveSetEcStatus(bool enable, int mode)
{
    // The flag is recorded as true or false, the mode as a number.
    return call("AveSetEcStatus", enable, mode);
}

int FakeAveEngine::AveSetNsStatus(bool enable, int mode)
{
    return call("AveSetNsStatus", enable, mode);
}

int FakeAveEngine::AveSetAgcStatus(bool enable, int mode)
{
    return call("AveSetAgcStatus", enable, mode);
}

int FakeAveEngine::AveSetAutoDtd(bool enable, int mode)
{
    return call("AveSetAutoDtd", enable, mode);
}

int FakeAveEngine::AveSetAudioDigitalAgc(float gain)
{
    return call("AveSetAudioDigitalAgc", gain);
}

int FakeAveEngine::AveOpenVideoDevice(int *handle, int deviceIndex, int fps, int width, int height, int bitrate,
                                      void *window)
{
    // call runs first, so its result decides whether the handle is used up. The handle is an
    // output and is missing from the record, which starts with deviceIndex.
    return withHandle(call("AveOpenVideoDevice", deviceIndex, fps, width, height, bitrate, window), handle);
}

int FakeAveEngine::AveCloseVideoDevice(int handle, int deviceIndex)
{
    // Closing checks no handle: an unknown or already closed one answers AveOk unless scripted
    // otherwise.
    return call("AveCloseVideoDevice", handle, deviceIndex);
}

int FakeAveEngine::AveSetCameraPassWord(int handle, int first, int second)
{
    return call("AveSetCameraPassWord", handle, first, second);
}

int FakeAveEngine::AveOpenAudioRecordingDevice(int *handle, int deviceIndex)
{
    return withHandle(call("AveOpenAudioRecordingDevice", deviceIndex), handle);
}

int FakeAveEngine::AveCloseAudioRecordingDevice(int handle, int deviceIndex)
{
    return call("AveCloseAudioRecordingDevice", handle, deviceIndex);
}

int FakeAveEngine::AveOpenPlayoutDevice(int *handle, int deviceIndex, const char *file)
{
    // The file is recorded by its path and not opened, so it need not exist.
    return withHandle(call("AveOpenPlayoutDevice", deviceIndex, file), handle);
}

int FakeAveEngine::AveClosePlayoutDevice(int handle, int deviceIndex)
{
    return call("AveClosePlayoutDevice", handle, deviceIndex);
}

int FakeAveEngine::AveStartPublishStream(int *handle, int mediaType, unsigned vid, unsigned aid, int a, int b,
                                         int audioCodec, int maxBitrate, int width, int height, int notLive,
                                         const char *userData, const char *ip, int port)
{
    // Publications share the counter with devices and played streams, so no two successful opens
    // get the same handle.
    return withHandle(call("AveStartPublishStream", mediaType, vid, aid, a, b, audioCodec, maxBitrate, width, height,
                           notLive, userData, ip, port),
                      handle);
}

int FakeAveEngine::AveStopPublishStream(int handle, int mediaType, unsigned vid, unsigned aid)
{
    return call("AveStopPublishStream", handle, mediaType, vid, aid);
}

int FakeAveEngine::AveRePublish(int mediaType, unsigned vid, unsigned aid, const char *userData, const char *ip,
                                int port)
{
    // Takes no handle: the stream is named by vid and aid, and no new handle is given out.
    return call("AveRePublish", mediaType, vid, aid, userData, ip, port);
}

int FakeAveEngine::AveSetVideoSendCodec(int handle, int a, int width, int height, int startBitrate, int maxBitrate,
                                        int minBitrate, int targetBitrate, int fps, const char *codecName,
                                        int encodeLevel, int deinterlaced, int h264CodecType, int live)
{
    // Fourteen arguments are recorded in the declared order, so codecName is at index 9 when
    // counted from 0.
    return call("AveSetVideoSendCodec", handle, a, width, height, startBitrate, maxBitrate, minBitrate, targetBitrate,
                fps, codecName, encodeLevel, deinterlaced, h264CodecType, live);
}

int FakeAveEngine::AveReConfigVideoSendCodecWithNoRestartCapture(int handle, int width, int height, int startBitrate,
                                                                 int maxBitrate, int targetBitrate, int fps)
{
    // Has no minBitrate, so targetBitrate follows maxBitrate directly and the indexes differ from
    // those of AveSetVideoSendCodec.
    return call("AveReConfigVideoSendCodecWithNoRestartCapture", handle, width, height, startBitrate, maxBitrate,
                targetBitrate, fps);
}

int FakeAveEngine::AveSetAudioSendCodec(int handle, int audioCodec)
{
    return call("AveSetAudioSendCodec", handle, audioCodec);
}

int FakeAveEngine::AveStartAudioSend(int handle)
{
    return call("AveStartAudioSend", handle);
}

int FakeAveEngine::AveStopAudioSend(int handle)
{
    return call("AveStopAudioSend", handle);
}

int FakeAveEngine::AveAudioSendPause(int handle, int send)
{
    return call("AveAudioSendPause", handle, send);
}

int FakeAveEngine::AveStartVideoCapture(int handle, int cameraIndex, void *window)
{
    // The window is recorded as ptr or null, enough to tell a preview from none.
    return call("AveStartVideoCapture", handle, cameraIndex, window);
}

int FakeAveEngine::AveStopVideoCapture(int handle, int cameraIndex)
{
    return call("AveStopVideoCapture", handle, cameraIndex);
}

int FakeAveEngine::AveStartVideoFakeCapture(int handle, int a, void *window)
{
    return call("AveStartVideoFakeCapture", handle, a, window);
}

int FakeAveEngine::AveStopVideoFakeCapture(int handle)
{
    return call("AveStopVideoFakeCapture", handle);
}

int FakeAveEngine::AveCaptureSoundCard(int handle, int on)
{
    return call("AveCaptureSoundCard", handle, on);
}

int FakeAveEngine::AveSetSoundCardDevice(int deviceIndex)
{
    return call("AveSetSoundCardDevice", deviceIndex);
}

int FakeAveEngine::AveEnableMixMicMute(int handle, int mute)
{
    return call("AveEnableMixMicMute", handle, mute);
}

int FakeAveEngine::AveExternalPcmCapture(int handle, int on)
{
    return call("AveExternalPcmCapture", handle, on);
}

int FakeAveEngine::AveEnableRemotePCMToMix(int handle, int on)
{
    return call("AveEnableRemotePCMToMix", handle, on);
}

int FakeAveEngine::AveSetLowBandWidthMode(int handle, int on)
{
    return call("AveSetLowBandWidthMode", handle, on);
}

int FakeAveEngine::AveStartPlayStream(int *handle, int mediaType, unsigned localeVid, unsigned localeAid, unsigned vid,
                                      unsigned aid, int a, int b, int maxBitrate, int width, int height, int audioCodec,
                                      const char *userData, const char *ip, int port)
{
    // The local ids come before those of the stream being played; AveStopPlayStream and AveRePlay
    // take the local pair alone.
    return withHandle(call("AveStartPlayStream", mediaType, localeVid, localeAid, vid, aid, a, b, maxBitrate, width,
                           height, audioCodec, userData, ip, port),
                      handle);
}

int FakeAveEngine::AveStopPlayStream(int handle, int mediaType, unsigned localeVid, unsigned localeAid)
{
    return call("AveStopPlayStream", handle, mediaType, localeVid, localeAid);
}

int FakeAveEngine::AveRePlay(int mediaType, unsigned localeVid, unsigned localeAid, const char *userData,
                             const char *ip, int port)
{
    return call("AveRePlay", mediaType, localeVid, localeAid, userData, ip, port);
}

int FakeAveEngine::AveSetVideoReceiveCodec(int handle, int a, int width, int height, int startBitrate, int maxBitrate,
                                           int minBitrate, int targetBitrate, int fps, const char *codecName)
{
    return call("AveSetVideoReceiveCodec", handle, a, width, height, startBitrate, maxBitrate, minBitrate,
                targetBitrate, fps, codecName);
}

int FakeAveEngine::AveStartRendererVideo(int handle, void *window)
{
    return call("AveStartRendererVideo", handle, window);
}

int FakeAveEngine::AveStopRendererVideo(int handle, int a)
{
    return call("AveStopRendererVideo", handle, a);
}

int FakeAveEngine::AveStartAudioReceive(int handle)
{
    return call("AveStartAudioReceive", handle);
}

int FakeAveEngine::AveStopAudioReceive(int handle)
{
    return call("AveStopAudioReceive", handle);
}

int FakeAveEngine::AveStartAudioPlayout(int handle)
{
    return call("AveStartAudioPlayout", handle);
}

int FakeAveEngine::AveStopAudioPlayout(int handle)
{
    return call("AveStopAudioPlayout", handle);
}

int FakeAveEngine::AveInPutPCMToMix(const unsigned char *pcm, int length, int a, int b, int c)
{
    const int result = call("AveInPutPCMToMix", static_cast<const void *>(pcm), length, a, b, c);
    // Checked only when the script answers AveOk, so a scripted error is not masked. Lengths from
    // 1 up to and including kAveMaxPcmMixBytes pass; the other arguments are recorded unchecked.
    if (result == AveOk && (!pcm || length < 1 || length > kAveMaxPcmMixBytes))
        return AveErrInvalidArgument;
    return result;
}

int FakeAveEngine::AveExternalMeidaAudioInput(bool on)
{
    return call("AveExternalMeidaAudioInput", on);
}

int FakeAveEngine::AveSetMixVolumeScaling(float scale)
{
    // Recorded as a stream prints it, 0.5 as "0.5", and accepted whatever its value.
    return call("AveSetMixVolumeScaling", scale);
}

// Raises one event by its place in AveObserver with fixed arguments. The numbers within a call
// differ from each other, so a receiver that swaps two parameters gives itself away.
void raiseAveSlot(AveObserver &observer, int slot)
{
    // Larger than the length of 2 passed below, so reading that many bytes stays inside it. The
    // pictures' width and height do not match that length.
    unsigned char data[16];
    for (unsigned char &byte : data)
        byte = 0xAB;
    switch (slot) {
    case 0:
        return observer.OnAvePlayDisconnect(1, 2, 3);
    case 1:
        return observer.OnAvePublishDisconnect(1, 2, 3);
    case 2:
        return observer.OnAveLocalVideoFrame(data, 2, 3, 4, 5);
    case 3:
        return observer.OnAveSentVideoFrame(data, 2, 3, 4, 5);
    case 4:
        return observer.OnAveRemoteVideoFrame(data, 2, 3, 4, 5);
    case 5: {
        // Full size, because the observer may copy a picture of up to kAveMaxExternalFrameBytes
        // bytes. The -1 values differ from an answer of 0, which means no picture; what the
        // observer sets is dropped on return.
        std::vector<unsigned char> buffer(kAveMaxExternalFrameBytes);
        int length = -1;
        int width = -1;
        int height = -1;
        return observer.OnAveExternalVideoFrameRequest(buffer.data(), &length, 3, &width, &height);
    }
    case 6:
        return observer.OnAveLocalPcm(data, 2, 3, 4);
    case 7:
        return observer.OnAveRemotePcm(data, 2, 3, 4);
    case 8:
        return observer.OnAveBandwidth(1, 2);
    case 9:
        return observer.OnAveRoundTrip(1, 2);
    case 10:
        // The length matches the five letters, without the terminating zero.
        return observer.OnAveAlarm(1, 2, "alarm", 5);
    case 11:
        return observer.OnAveFramesDropped(1, 2);
    case 12:
        return observer.OnAveLinkState(1, 2);
    case 13:
        return observer.OnAveStreamStatus(1, 2, 3, 4, 5);
    case 14:
        return observer.OnAveMicLevel(1);
    case 15:
        return observer.OnAveRemoteVolume(1, 2);
    case 16:
        return observer.OnAveVideoSize(1, 2, 3, 4);
    case 17:
        return observer.OnAveFirstRemoteFrame(1, 2, 3);
    case 18:
        return observer.OnAveEchoStats(1, 2, 3, 4, 5);
    case 19:
        return observer.OnAveAudioDeviceError(1);
    // Slots outside 0 to 19 raise nothing, and this includes 20, the destructor's place.
    default:
        return;
    }
}
