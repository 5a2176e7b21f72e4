/*
 * Publishes one local stream to a media server and keeps it there until a stop is requested.
 * startWithProfile stores the profile and starts the thread, where run calls publish, then
 * alternates between reconnecting and queued changes, and finally gives the engine's resources
 * back through release. Requests to change devices, codec values or sending only post a task, so
 * that work happens on the stream thread. Pictures from the host take another path, through
 * m_frame under m_frameLock. Engine events reach the host callback, and m_handle, negative while
 * there is no engine stream, links these paths.
 */
#include "vqpublishthread.h"

#include "aveengine.h"
#include "services/diagnosticslog.h"
#include "services/sdkservices.h"
#include "util/sdkjson.h"
#include "vqmediabridge.h"
#include "vqmediacallback.h"
#include "vqmediahelper.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace zorvi {

namespace {

const char *const vqpublishthreadLog = "private/vqpublishthread";
const char *const videoCodecName = "H264";
// Log types of the SDK log.
constexpr unsigned kLogStreamInfo = 621;
constexpr unsigned kLogReconfig = 620;
// publish(): stopped after the engine took the stream; released, not reported.
constexpr int kQuit = 10;

std::string flagText(bool on)
{
    return on ? "1" : "0";
}

} // namespace

// Joins two adjacent string literals at compile time, so the argument has to be a literal:
// FN("run") gives "zorvi::VqPublishThread::run".
#define FN(name) "zorvi::VqPublishThread::" name

// The picture buffer is allocated once at the largest size and zeroed. It keeps its address for
// the life of the object, whatever picture sizes setYuvData receives later.
VqPublishThread::VqPublishThread(VqMediaHelper &helper, VqMediaBridge &bridge, VqStreamUserSource user)
    : VqMediaStreamThread(helper, bridge, std::move(user), vqpublishthreadLog)
    , m_frame(static_cast<unsigned char *>(std::calloc(kAveMaxExternalFrameBytes, 1)))
{ }

VqPublishThread::~VqPublishThread()
{
    // The thread's work uses members of this class, and posted tasks hold this, so the thread has
    // to end here, before those members are destroyed.
    stopAndWait();
}

void VqPublishThread::startWithProfile(const VqMediaProfile &profile)
{
    m_parts.setProfile(profile);
    // These copies are written before start(), so the stream thread and the engine's event
    // handlers can compare ids without going through the profile, which tasks may change later.
    m_mediaId = profile.getMediaId();
    m_vid = profile.localeVid();
    m_aid = profile.localeAid();
    m_mediaType = profile.mediaType();
    start();
}

VqDeviceInfo VqPublishThread::cameraInfo() const
{
    return profile().cameraInfo();
}

VqDeviceInfo VqPublishThread::micInfo() const
{
    return profile().micInfo();
}

bool VqPublishThread::externalFrames() const
{
    // Each source other than the camera counts as external. publish and release both choose
    // between fake and real capture by the profile's source, so it must stay the same from one to
    // the other; switchCamera replaces only the camera entry.
    return profile().videoDataSource() != VIDEO_SOURCE_CAMERA;
}

std::string VqPublishThread::streamInfo() const
{
    // One copy of the profile supplies the settings below, while the address comes from m_parts.
    // It therefore names the accepting server only after publish has stored it, which is why run
    // logs this text after success.
    const VqMediaProfile p = profile();
    Json::Value info(Json::objectValue);
    info["width"] = p.videoWidth();
    info["height"] = p.videoHeight();
    info["start_bitrate"] = p.startBitrate();
    info["max_bitrate"] = p.maxBitrate();
    info["target_bitrate"] = p.targetBitrate();
    info["min_bitrate"] = p.minBitrate();
    info["avg_bitrate"] = p.avgBitrate();
    info["max_framerate"] = p.fps();
    info["vid"] = p.localeVid();
    info["aid"] = p.localeAid();
    info["video_type"] = int(p.mediaType());
    info["content_type"] = int(p.contentType());
    info["live"] = p.isLive();
    info["ip"] = serverAddress();
    info["server_group"] = m_parts.helper.nameSpace();
    info["video_codec_code"] = 1;
    info["audio_codec_code"] = int(p.audioCodec());
    info["video_hide"] = p.videoHide();
    // Only a pure audio stream lacks video and only a pure video stream lacks audio, so for
    // MEDIA_AUDIO_VIDEO both flags are true.
    info["has_video"] = p.mediaType() != MEDIA_AUDIO;
    info["has_audio"] = p.mediaType() != MEDIA_VIDEO;
    return jsonToText(info);
}

// ---- pictures from the host ----

void VqPublishThread::setYuvData(const unsigned char *data, int width, int height)
{
    // The size is checked before the copy because the buffer never grows. A picture that is null,
    // empty or too large is dropped without notice, and the previous one stays in place.
    if (stopRequested() || !data || width < 1 || height < 1 || width > kAveMaxExternalFrameWidth
        || height > kAveMaxExternalFrameHeight)
        return;
    // A full-size plane plus half as much again for colour: 640 x 480 gives 307200 * 3 / 2 =
    // 460800 bytes. The casts make the multiplication run in size_t instead of int.
    const size_t bytes = size_t(width) * size_t(height) * 3 / 2;
    std::lock_guard<std::mutex> guard(m_frameLock);
    std::memcpy(m_frame.get(), data, bytes);
    m_frameWidth = width;
    m_frameHeight = height;
}

const unsigned char *VqPublishThread::frameData()
{
    return m_frame.get();
}

int VqPublishThread::frameWidth()
{
    std::lock_guard<std::mutex> guard(m_frameLock);
    return m_frameWidth;
}

int VqPublishThread::frameHeight()
{
    std::lock_guard<std::mutex> guard(m_frameLock);
    return m_frameHeight;
}

size_t VqPublishThread::copyFrame(unsigned char *buffer, size_t capacity, int &width, int &height)
{
    // The lock covers the size and the pixels together, so the copy cannot pair the width and
    // height of one picture with the bytes of the next one from setYuvData.
    std::lock_guard<std::mutex> guard(m_frameLock);
    return copyPicture(m_frame.get(), m_frameWidth, m_frameHeight, buffer, capacity, width, height);
}

// ---- the thread ----

void VqPublishThread::run()
{
    // Without a user id the thread ends here, with nothing taken from the engine and no failure
    // reported to the host.
    if (!waitForUserId())
        return;
    if (!profile().isValid()) {
        pause(m_parts.timings.invalidProfilePauseMs);
        reportFailure(1007, "publish parame error");
        return;
    }
    const int rc = publish();
    if (rc != 0) {
        // Whatever the attempt took is given back, on every failure.
        release();
        switch (rc) {
        // A requested stop is not a failure, so the host gets no mediaFailed for it.
        case kQuit:
            return;
        case 1:
            reportFailure(1003, "connect server failed");
            return;
        case 2:
            reportFailure(1002, "please check mic");
            return;
        case 3:
            reportFailure(1004, "please check camera");
            return;
        // Results that publish summed from engine calls end up here; a sum of -1, for example, is
        // reported as code 1001.
        default:
            if (rc < 0)
                reportFailure(1001, "publish failed");
            else
                reportFailure(0, "");
            return;
        }
    }
    // Read once, so that the frame source is removed under the same number it was registered with.
    const int handle = m_handle;
    m_parts.bridge.setFrameSource(handle, this);
    m_parts.bridge.addListener(this);
    log(__LINE__, FN("run"), "publish success");
    m_parts.link.succeeded(callback(), m_mediaId);
    sdkServices().diagnostics().logInfo(kLogStreamInfo, streamInfo(), false);
    // Each turn handles a due reconnect before a queued change, then rests for 10 ms. The second
    // stop check skips that rest when a stop came in during the work.
    while (!stopRequested()) {
        reConnectServer();
        runOneTask();
        if (stopRequested())
            break;
        pause(10);
    }
    // Teardown reverses the setup: events are unhooked first, then the picture source, and only
    // then is the engine stream released.
    m_parts.bridge.removeListener(this);
    m_parts.bridge.removeFrameSource(handle);
    release();
}

void VqPublishThread::reportFailure(int code, const std::string &message)
{
    log(__LINE__, FN("run"), "publish failed:" + message + " code:" + std::to_string(code));
    // The callback may be null, so it is fetched once and the same pointer is tested and used.
    if (VqMediaCallback *cb = callback())
        cb->mediaFailed(m_mediaId, message, code);
}

// Returns 0 on success, kQuit when stopped on the way, 1 when no server took the stream, 2 for
// sound trouble, 3 for video trouble, or otherwise the sum of engine results. It leaves cleaning
// up to run, which calls release for each nonzero result.
int VqPublishThread::publish()
{
    AveEngine &ave = engine();
    m_released = false;
    m_captureFailed = false;
    char version[kAveVersionBytes] = {};
    ave.AveGetSDKVersion(version);
    // The engine fills a fixed array; ending it by force keeps the string construction below
    // within its bounds.
    version[kAveVersionBytes - 1] = '\0';
    log(__LINE__, FN("publish"), std::string("sdk version=") + version);

    VqMediaServers &servers = m_parts.helper.servers();
    const std::list<MediaServer> list = m_parts.waitForServers([&servers] { return servers.publishServers(); });
    // Checked before the empty list, so that a wait cut short by a stop is not reported as a
    // failed connection.
    if (stopRequested())
        return kQuit;
    // Never more than the list holds, so the iterator that advances along with i stays valid: with
    // a single server the loop runs once.
    const int count = std::min<int>(int(list.size()), VqStreamParts::kServersTried);
    log(__LINE__, FN("publish"), "size:" + std::to_string(list.size()) + "nums:" + std::to_string(count));
    if (list.empty())
        return 1;

    const VqMediaProfile p = profile();
    const int audioCodec = engineAudioCodec(p.audioCodec());
    // Sound card capture needs an audio line even if the profile is video only, so the engine is
    // then asked for both. The type is kept because the stop calls in this function and in release
    // have to name the one the stream was started with.
    m_engineMediaType = p.captrueSound() ? MEDIA_AUDIO_VIDEO : int(p.mediaType());
    bool accepted = false;
    std::string acceptedIp;
    auto server = list.begin();
    for (int i = 0; i < count; ++i, ++server) {
        log(__LINE__, FN("publish"), "start pulish server" + server->ip);
        // The engine writes the handle through an int pointer, which the atomic member cannot
        // supply, hence the local copy that is stored back after the call.
        int handle = m_handle;
        const int rc = ave.AveStartPublishStream(&handle, m_engineMediaType, m_vid, m_aid, 1, 2, audioCodec,
                                                 p.maxBitrate(), p.videoWidth(), p.videoHeight(), p.isLive() ? 0 : 1,
                                                 userData(false, p.isLive()).c_str(), server->ip.c_str(), server->port);
        m_handle = handle;
        if (rc == 0) {
            accepted = true;
            acceptedIp = server->ip;
            break;
        }
        log(__LINE__, FN("publish"), "AveStartPublishStream failed." + server->ip + " " + std::to_string(rc));
        // A refused start is also stopped, under the handle it returned, before the next server is
        // tried.
        ave.AveStopPublishStream(handle, m_engineMediaType, m_vid, m_aid);
        if (!pause(m_parts.timings.failedServerPauseMs)) {
            // The refused stream is already stopped; -1 makes the release that follows in run
            // return early instead of stopping it again.
            m_handle = -1;
            return kQuit;
        }
    }
    if (!accepted) {
        log(__LINE__, FN("publish"), "all servers connect failed");
        m_handle = -1;
        return 1;
    }
    m_parts.setServerAddress(acceptedIp);
    log(__LINE__, FN("publish"), "AveStartPublishStream success." + acceptedIp);
    // Used between the engine steps, so a stop takes effect partway through the setup rather than
    // only after it.
    const auto quit = [this](const char *text) {
        if (!stopRequested())
            return false;
        log(__LINE__, FN("publish"), text);
        return true;
    };
    if (quit("AveStartPublishStream success., but quit"))
        return kQuit;

    const int handle = m_handle;
    int rc = 0;
    const VqDeviceInfo mic = p.micInfo();
    // The microphone is not selected when the sound card supplies the sound, nor when the
    // profile's index is -1.
    if (!p.captrueSound() && hasAudio() && mic.deviceIndex() != -1) {
        rc += m_parts.helper.setMicDevice(unsigned(mic.deviceIndex()), false, mic.deviceUuid());
        if (rc != 0) {
            log(__LINE__, FN("publish"), "AveSetRecordingDevice failed");
            return 2;
        }
    }
    if (hasVideo()) {
        rc += ave.AveSetVideoSendCodec(handle, 2, p.videoWidth(), p.videoHeight(), p.startBitrate(), p.maxBitrate(),
                                       p.minBitrate(), p.targetBitrate(), p.fps(), videoCodecName, p.encodeLevel(),
                                       p.isDeinterlaced(), p.h264CodecType(), p.isLive());
        log(__LINE__, FN("publish"), "AveSetVideoSendCodec" + std::to_string(rc));
        if (quit("publish success., but quit"))
            return kQuit;
        if (rc < 0)
            return 3;
        if (p.videoDataSource() != VIDEO_SOURCE_CAMERA) {
            rc += ave.AveStartVideoFakeCapture(handle, 0, p.winId());
            log(__LINE__, FN("publish"), "AveAllocateFakeCamera" + std::to_string(rc));
        } else {
            rc += ave.AveStartVideoCapture(handle, p.cameraInfo().deviceIndex(), p.winId());
            if (rc != 0) {
                log(__LINE__, FN("publish"), "allocatCaptureDevice" + std::to_string(rc));
                // Tells release that no camera is running, so it leaves out AveStopVideoCapture
                // and the messages that go with it.
                m_captureFailed = true;
                return 3;
            }
            if (quit("publish success., but quit"))
                return kQuit;
        }
        m_videoSending = true;
    }
    if (hasAudio()) {
        rc += ave.AveSetAudioSendCodec(handle, audioCodec);
        log(__LINE__, FN("publish"), "AveSetAudioSendCodec" + std::to_string(rc));
        // Sending starts only if everything so far returned 0. If the codec call gives -1, the
        // start is skipped, rc stays -1 and the function returns 2.
        if (rc == 0)
            rc = ave.AveStartAudioSend(handle);
        if (quit("publish success., but quit"))
            return kQuit;
        if (rc < 0) {
            log(__LINE__, FN("publish"), "AveStartAudioSend failed:" + std::to_string(rc));
            return 2;
        }
        rc += ave.AveSetSoundCardDevice(-1);
    }
    // Cleared first because setPrivatePublishCaputrueSound does nothing when the flag already
    // equals the requested state; a leftover true would keep the engine call from being made.
    m_soundCardCapture = false;
    if (p.captrueSound()) {
        rc += setPrivatePublishCaputrueSound(true);
        log(__LINE__, FN("publish"), "setPublishCaputrueSound" + std::to_string(rc));
        if (quit("publish success., but quit"))
            return kQuit;
    }
    m_soundCardCapture = p.captrueSound();
    int first = 0;
    int second = 0;
    // The helper fills in both numbers for this camera. The engine's answer is not added to rc, so
    // it cannot turn a working publication into a failed one.
    if (hasVideo() && p.videoDataSource() == VIDEO_SOURCE_CAMERA && rc == 0
        && m_parts.helper.getCameraencrypt(p.cameraInfo().deviceIndex(), first, second))
        ave.AveSetCameraPassWord(handle, first, second);
    return rc;
}

void VqPublishThread::reConnectServer()
{
    // Empty when no reconnect is due, which makes the call cheap enough for each turn of the loop
    // in run.
    const std::optional<VqStreamLink::Pass> pass = m_parts.link.beginPass();
    if (!pass)
        return;
    const VqMediaProfile p = profile();
    VqMediaServers &servers = m_parts.helper.servers();
    const std::optional<MediaServer> moved = m_parts.reconnectPass(
        [&servers] { return servers.publishServers(); },
        [&](const MediaServer &server) {
            // The stream is named by vid and aid, not by handle, so m_handle stays as it is and
            // capture is not set up again.
            return engine().AveRePublish(int(p.mediaType()), m_vid, m_aid, userData(false, p.isLive()).c_str(),
                                         server.ip.c_str(), server.port);
        },
        [this](const MediaServer &server) {
            const std::string text = "AveRePublishConn failed:" + m_mediaId + " ip:" + server.ip;
            if (VqMediaCallback *cb = callback())
                cb->mediaError(m_mediaId, text);
            log(__LINE__, FN("reConnectServer"), text);
        },
        callback(), m_mediaId);
    if (!moved)
        return;
    Json::Value move(Json::objectValue);
    move["server_name"] = "media";
    // Read before setServerAddress below overwrites it; in the other order both addresses in the
    // message would be the new one.
    move["old_server_ip"] = serverAddress();
    move["new_server_ip"] = moved->ip;
    move["user_data"] = "aid=" + std::to_string(m_aid) + "&vid=" + std::to_string(m_vid);
    if (VqMediaCallback *cb = callback())
        cb->mediaReconnect(m_mediaId, jsonToText(move));
    m_parts.setServerAddress(moved->ip);
    m_parts.link.back(callback(), m_mediaId, *pass);
}

int VqPublishThread::release()
{
    log(__LINE__, FN("release"), "start release publish");
    // Set before anything is stopped, so tasks that test it leave the engine alone from here on.
    m_released = true;
    const int handle = m_handle;
    if (handle < 0)
        return 0;
    AveEngine &ave = engine();
    log(__LINE__, FN("release"), "start release resources");
    // Calls captureSoundCard directly, because setPrivatePublishCaputrueSound returns -1 as soon
    // as m_released is set and would leave the capture on.
    if (m_soundCardCapture)
        captureSoundCard(false);
    int rc = 0;
    if (hasVideo()) {
        if (externalFrames()) {
            rc = ave.AveStopVideoFakeCapture(handle);
            log(__LINE__, FN("release"), "AveStopVideoFakeCapture ret=" + std::to_string(rc));
        } else if (!m_captureFailed) {
            rc = ave.AveStopVideoCapture(handle, cameraInfo().deviceIndex());
            const std::string text = "AveStopVideoCapture ret=" + std::to_string(rc);
            VqMediaCallback *cb = callback();
            if (cb)
                cb->mediaInfo(m_mediaId, text);
            log(__LINE__, FN("release"), text);
            if (rc < 0 && cb)
                cb->mediaError(m_mediaId, "AveStopVideoCapture failed:" + std::to_string(rc));
        }
    }
    if (hasAudio()) {
        log(__LINE__, FN("release"), "start release AveStopAudioSend");
        rc += ave.AveStopAudioSend(handle);
        log(__LINE__, FN("release"), "AveStopAudioSend" + std::to_string(rc) + "streamId:" + std::to_string(handle));
    }
    log(__LINE__, FN("release"), "start release AveStopPublishStream");
    // The stream itself goes last, after the capture and the audio sending that use its handle.
    rc += ave.AveStopPublishStream(handle, m_engineMediaType, m_vid, m_aid);
    log(__LINE__, FN("release"), "AveStopPublishStream" + std::to_string(rc));
    return rc;
}

// ---- run-time changes ----

void VqPublishThread::changeCamera(const VqDeviceInfo &device)
{
    // The device is captured by value, since the task runs later, when the caller's object may be
    // gone. The other requests below copy their arguments for the same reason.
    post([this, device] { switchCamera(device); });
}

void VqPublishThread::changeMic(const VqDeviceInfo &device)
{
    post([this, device] { changePrivateMic(device); });
}

void VqPublishThread::changeSound(const VqDeviceInfo &device)
{
    post([this, device] { changePrivateSound(device); });
}

void VqPublishThread::reconfig(const VqMediaProfile &profile)
{
    post([this, profile] { reconfigVideo(profile); });
}

void VqPublishThread::resetMic()
{
    post([this] { resetPrivateMic(); });
}

void VqPublishThread::stopMic()
{
    post([this] { stopPrivateMic(); });
}

void VqPublishThread::setMicMute(bool mute)
{
    post([this, mute] { setPrivateMicMute(mute); });
}

void VqPublishThread::setPcmCapture(bool on)
{
    post([this, on] { setPrivatePcmCapture(on); });
}

void VqPublishThread::setPublishCaputrueSound(bool on)
{
    post([this, on] { setPrivatePublishCaputrueSound(on); });
}

void VqPublishThread::setSendAudio(bool send)
{
    post([this, send] { setPrivateSendAudio(send); });
}

void VqPublishThread::setSendVideo(bool send)
{
    post([this, send] { setPrivateSendVideo(send); });
}

// A camera only for a publication that captures one.
void VqPublishThread::switchCamera(const VqDeviceInfo &device)
{
    const int handle = m_handle;
    if (m_released || handle < 0 || !hasVideo() || externalFrames())
        return;
    AveEngine &ave = engine();
    // The old camera has to be stopped before the profile changes, because cameraInfo() reads its
    // index from there.
    ave.AveStopVideoCapture(handle, cameraInfo().deviceIndex());
    void *window = nullptr;
    // Storing the new camera also matters for the end: release takes the index to stop from the
    // profile.
    m_parts.changeProfile([&](VqMediaProfile &profile) {
        profile.setCameraInfo(device);
        window = profile.winId();
    });
    pause(m_parts.timings.cameraSwitchPauseMs);
    ave.AveStartVideoCapture(handle, device.deviceIndex(), window);
}

void VqPublishThread::changePrivateMic(const VqDeviceInfo &device)
{
    if (m_released)
        return;
    log(__LINE__, FN("changePrivateMic"), "changeMic" + device.deviceName() + " streamId:" + m_mediaId);
    // The same device is skipped only while the microphone is in use; after stopMic, choosing it
    // again goes on and starts sending.
    if (!m_micStopped && micInfo().deviceUuid() == device.deviceUuid()) {
        log(__LINE__, FN("changePrivateMic"), "mic same not changed");
        return;
    }
    const int handle = m_handle;
    if (handle < 0) {
        log(__LINE__, FN("changePrivateMic"), "changeMic not start");
        m_parts.helper.setMicDevice(unsigned(device.deviceIndex()), false, device.deviceUuid());
        return;
    }
    AveEngine &ave = engine();
    int r1 = 0;
    if (!m_micStopped) {
        r1 = ave.AveStopAudioSend(handle);
        log(__LINE__, FN("changePrivateMic"),
            "AveStopAudioSend" + std::to_string(handle) + "ret:" + std::to_string(r1));
    }
    const int r2 = m_parts.helper.setMicDevice(unsigned(device.deviceIndex()), m_micStopped, device.deviceUuid());
    m_parts.changeProfile([&device](VqMediaProfile &profile) { profile.setMicInfo(device); });
    const int r3 = ave.AveStartAudioSend(handle);
    // The logged value is the sum of three results: 0, -1 and 0 print as "ret:-1", which does not
    // show which step failed.
    log(__LINE__, FN("changePrivateMic"),
        "AveStartAudioSend" + std::to_string(handle) + "ret:" + std::to_string(r1 + r2 + r3));
}

void VqPublishThread::resetPrivateMic()
{
    const int handle = m_handle;
    AveEngine &ave = engine();
    int r1 = 0;
    if (!m_micStopped && handle >= 0) {
        r1 = ave.AveStopAudioSend(handle);
        log(__LINE__, FN("resetPrivateMic"), "AveStopAudioSend" + std::to_string(handle) + "ret:" + std::to_string(r1));
    }
    // The device stays the one in the profile; it is set again between stopping and restarting the
    // audio.
    const VqDeviceInfo mic = micInfo();
    const int r2 = m_parts.helper.setMicDevice(unsigned(mic.deviceIndex()), true, mic.deviceUuid());
    if (handle >= 0) {
        const int r3 = ave.AveStartAudioSend(handle);
        log(__LINE__, FN("resetPrivateMic"),
            "AveStartAudioSend" + std::to_string(handle) + "ret:" + std::to_string(r1 + r2 + r3));
    }
}

void VqPublishThread::stopPrivateMic()
{
    if (m_released)
        return;
    m_micStopped = true;
    const int handle = m_handle;
    if (handle >= 0) {
        engine().AveStopAudioSend(handle);
        log(__LINE__, FN("stopPrivateMic"), "AveStopAudioSend" + std::to_string(handle));
    }
}

void VqPublishThread::changePrivateSound(const VqDeviceInfo &device)
{
    const int handle = m_handle;
    // With no sound card capture running the request is dropped, and the device is not remembered
    // for a later capture.
    if (m_released || !m_soundCardCapture || handle < 0)
        return;
    log(__LINE__, FN("changePrivateSound"), "changeSound" + device.deviceName() + " streamId:" + m_mediaId);
    AveEngine &ave = engine();
    // Capture is switched off around the device change. m_soundCardCapture stays true throughout,
    // since the capture is on again at the end.
    ave.AveCaptureSoundCard(handle, 0);
    ave.AveSetSoundCardDevice(device.deviceIndex());
    ave.AveCaptureSoundCard(handle, 1);
}

// The new values go to the engine and the log; the stream keeps its profile.
void VqPublishThread::reconfigVideo(const VqMediaProfile &p)
{
    const int handle = m_handle;
    if (m_released || handle < 0)
        return;
    // Only size, bit rates and frame rate are taken from p. Its minimum bit rate and its camera
    // are not used, so release still stops the camera named in the stored profile.
    engine().AveReConfigVideoSendCodecWithNoRestartCapture(handle, p.videoWidth(), p.videoHeight(), p.startBitrate(),
                                                           p.maxBitrate(), p.targetBitrate(), p.fps());
    Json::Value values(Json::objectValue);
    values["vid"] = m_vid;
    values["aid"] = m_aid;
    values["width"] = p.videoWidth();
    values["height"] = p.videoHeight();
    values["start_bitrate"] = p.startBitrate();
    values["max_bitrate"] = p.maxBitrate();
    values["target_bitrate"] = p.targetBitrate();
    values["max_framerate"] = p.fps();
    sdkServices().diagnostics().logInfo(kLogReconfig, jsonToText(values), false);
}

void VqPublishThread::setPrivateMicMute(bool mute)
{
    const int handle = m_handle;
    if (m_released || handle < 0 || !hasAudio() || mute == m_micMuted)
        return;
    m_micMuted = mute;
    log(__LINE__, FN("setPrivateMicMute"), "setMicMute" + flagText(mute) + " streamId:" + m_mediaId);
    engine().AveEnableMixMicMute(handle, mute ? 1 : 0);
}

void VqPublishThread::setPrivatePcmCapture(bool on)
{
    if (m_released || m_handle < 0 || on == m_externalPcmCapture)
        return;
    // Sound card and external PCM exclude each other. If the card is on and PCM is requested, the
    // card goes off first, leaving the flags at 0 and 1; setPrivatePublishCaputrueSound does the
    // reverse.
    if (m_soundCardCapture && on)
        captureSoundCard(false);
    externalPcm(on);
}

// Switches without any checks, as captureSoundCard does, so each side can turn the other off
// without passing through its guards.
void VqPublishThread::externalPcm(bool on)
{
    m_externalPcmCapture = on;
    log(__LINE__, FN("setPrivatePcmCapture"), "setPcmCapture" + flagText(on) + " streamId:" + m_mediaId);
    engine().AveExternalPcmCapture(m_handle, on ? 1 : 0);
}

// Returns -1 without a usable stream, 0 when nothing changes, otherwise the engine's result.
// publish adds this to its own, so a failure here fails the publication.
int VqPublishThread::setPrivatePublishCaputrueSound(bool on)
{
    if (m_handle < 0 || m_released)
        return -1;
    if (on == m_soundCardCapture)
        return 0;
    if (m_externalPcmCapture && on)
        externalPcm(false);
    return captureSoundCard(on);
}

int VqPublishThread::captureSoundCard(bool on)
{
    log(__LINE__, FN("setPrivatePublishCaputrueSound"),
        "setPublishCaputrueSound" + flagText(on) + " streamId:" + m_mediaId);
    // Records the request, not the outcome: even if the engine refuses to switch on, release will
    // still switch the capture off.
    m_soundCardCapture = on;
    return engine().AveCaptureSoundCard(m_handle, on ? 1 : 0);
}

void VqPublishThread::setPrivateSendAudio(bool send)
{
    const int handle = m_handle;
    if (m_released || handle < 0)
        return;
    // No state is kept for this switch, so a repeated request reaches the engine again, unlike
    // setPrivateSendVideo.
    log(__LINE__, FN("setPrivateSendAudio"), "setSendAudio" + flagText(send) + " streamId:" + m_mediaId);
    // The engine sends the sound while the flag is 1.
    engine().AveAudioSendPause(handle, send ? 1 : 0);
}

void VqPublishThread::setPrivateSendVideo(bool send)
{
    const int handle = m_handle;
    if (m_released || handle < 0 || !hasVideo() || send == m_videoSending)
        return;
    log(__LINE__, FN("setPrivateSendVideo"), "setSendVideo" + flagText(send) + " streamId:" + m_mediaId);
    m_videoSending = send;
    // The engine's flag is the inverse of send: sending gives 0, pausing gives 1. publish sets
    // m_videoSending to true, so a first request to send changes nothing.
    engine().AveSetLowBandWidthMode(handle, send ? 0 : 1);
}

// ---- engine events ----

void VqPublishThread::OnAvePublishDisconnetEvent(int, unsigned vid, unsigned aid)
{
    // Events for other streams are dropped by comparing ids, since no handle comes with this
    // event.
    if (!VqStreamParts::namesStream(vid, aid, m_vid, m_aid, m_mediaType))
        return;
    log(__LINE__, FN("OnAvePublishDisconnetEvent"), "OnAvePublishDisconnetEvent" + m_mediaId);
    if (VqMediaCallback *cb = callback())
        cb->mediaInfo(m_mediaId, "publish disconnect ip:" + serverAddress() + m_mediaId);
    // The loss is only noted in the link here; the republishing is done by reConnectServer on the
    // stream thread.
    m_parts.link.lost(callback(), m_mediaId);
}

void VqPublishThread::OnAveLocalVideoFrame(unsigned char *data, int length, int handle, int width, int height)
{
    VqMediaCallback *cb = callback();
    // m_handle is -1 while there is no stream, so without the range test a frame carrying -1 would
    // count as this stream's own.
    if (cb && handle >= 0 && handle == m_handle)
        cb->yuvData(m_mediaId, data, length, width, height);
}

void VqPublishThread::OnAveStreamStatus(int streamNumber, int packets, int lossPercent, int kbps, int connected)
{
    VqMediaCallback *cb = callback();
    // The ids are unsigned but the engine passes an int. An id of 3000000000 arrives as
    // -1294967296, and the cast restores it before comparing.
    if (cb && (unsigned(streamNumber) == m_aid || unsigned(streamNumber) == m_vid))
        cb->mediaStatus(m_mediaId, packets, lossPercent, kbps, connected);
}

void VqPublishThread::OnAveVideoSize(int streamNumber, int width, int height, int fps)
{
    VqMediaCallback *cb = callback();
    // Sizes are held back while a reconnect pass is due, so the host hears none until the link has
    // been dealt with.
    if (cb && (unsigned(streamNumber) == m_aid || unsigned(streamNumber) == m_vid) && !m_parts.link.passDue())
        cb->mediaFrameSize(m_mediaId, width, height, fps);
}

#undef FN

} // namespace zorvi
