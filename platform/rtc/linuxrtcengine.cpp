/*
 * Ties camera, microphone, speaker and an optional media relay channel into one engine. Captured
 * pictures and sound pass the registered frame observer and then go to the channel; what the
 * channel receives goes to the observers, and its sound also to the speaker. Whether camera and
 * microphone run is worked out from a few flags under m_mutex each time one of them changes.
 * Notices for the application are posted through raise to a task thread, so handlers do not run on
 * capture or channel threads. Most calls are refused before initialize and again after release.
 */
#include "linuxrtcengine.h"

#include "audiodevicelist.h"
#include "linuxrtcdevicemanagers.h"
#include "linuxrtcparameters.h"
#include "testpatterncamera.h"
#include "tonemicrophone.h"

#include <algorithm>

using capture::CaptureError;

namespace {

// Providers given in the options replace the default ones; the two sets are not merged.
std::vector<std::shared_ptr<capture::CameraProvider>> cameraProviders(const LinuxRtcEngineOptions &options)
{
    return options.cameraProviders.empty() ? capture::CameraList::defaultProviders() : options.cameraProviders;
}

// Here too given providers replace the defaults. The default set is told whether the configured
// microphone name is one of the tone provider's.
std::vector<std::shared_ptr<capture::AudioProvider>> audioProviders(const LinuxRtcEngineOptions &options)
{
    return options.audioProviders.empty()
        ? capture::AudioDeviceList::defaultProviders(capture::ToneMicrophoneProvider::isNamed(options.microphone))
        : options.audioProviders;
}

} // namespace

// Adapter that offers observer registration as a separate interface while the observers themselves
// stay in the engine. It is owned by the engine, so its release does nothing.
class LinuxRtcEngine::Media final : public RtcMediaEngine
{
public:
    explicit Media(LinuxRtcEngine &engine)
        : m_engine(engine)
    { }
    int registerAudioFrameObserver(RtcAudioFrameObserver *observer) override
    {
        return m_engine.registerAudioFrameObserver(observer);
    }
    int registerVideoFrameObserver(RtcVideoFrameObserver *observer) override
    {
        return m_engine.registerVideoFrameObserver(observer);
    }
    void release() override { }

private:
    LinuxRtcEngine &m_engine;
};

std::unique_ptr<RtcEngine> createLinuxRtcEngine(const LinuxRtcEngineOptions &options)
{
    return std::make_unique<LinuxRtcEngine>(options);
}

// Builds the devices and managers but starts none of them; the event thread and the channel come
// with initialize. The watcher's lambdas use m_video and m_audio, which are created only in the
// body below, so the watcher must not be started before the body is done. The frame rate cap is
// forced into 1 to 60: 0 becomes 1 and 120 becomes 60.
LinuxRtcEngine::LinuxRtcEngine(const LinuxRtcEngineOptions &options)
    : m_deviceWatcher(
        {{RtcVideoCaptureDevice,
          [this] {
              return m_video->cameras();
          }},
         {RtcAudioRecordingDevice,
          [this] {
              return m_audio->microphones();
          }},
         {RtcAudioPlayoutDevice,
          [this] {
              return m_audio->speakers();
          }}},
        [this](int type, const capture::DeviceInfo &device, bool present) { onDeviceChange(type, device, present); })
    , m_deviceWatchIntervalMs(options.deviceWatchIntervalMs)
    , m_maxFps(std::clamp(options.maxFps, 1, 60))
    , m_channelOptions([&options] {
        MediaRelayChannel::Options channel;
        channel.url = options.mediaRelayUrl;
        channel.transportFactory = options.mediaTransportFactory;
        // Pings are at least 10 ms apart, so an interval of 0 or less cannot turn into a busy
        // loop.
        channel.pingIntervalMs = std::max(10, options.pingIntervalMs);
        return channel;
    }())
    , m_media(std::make_unique<Media>(*this))
{
    m_video = std::make_unique<LocalVideoCapture>(
        std::make_shared<capture::CameraList>(cameraProviders(options)), options.camera,
        LocalVideoCapture::Callbacks {[this](const capture::I420Frame &picture) { onCapturedFrame(picture); },
                                      [this](CaptureError error, const std::string &text) {
                                          // The failure is handled on the event thread, not inside
                                          // the capture callback that reports it. The text is
                                          // captured by value because the callback's reference may
                                          // be gone by then. fail raises in turn, so onError
                                          // arrives as a further event.
                                          raise([this, error, text](RtcEngineEventHandler &) {
                                              m_video->stopFailed();
                                              fail(codeOf(error),
                                                   "camera " + m_video->currentCameraName() + " stopped: " + text);
                                          });
                                      }});
    m_audio = std::make_unique<capture::LocalAudio>(
        std::make_shared<capture::AudioDeviceList>(audioProviders(options)), options.microphone,
        capture::LocalAudio::Callbacks {
            [this](const int16_t *samples, size_t count) { onRecordedBlock(samples, count); },
            [this](int level) {
                raise([level](RtcEngineEventHandler &handler) {
                    // Only the own microphone is measured here, so its level is both the single
                    // entry and the total.
                    const RtcAudioVolumeInfo own {0, unsigned(level)};
                    handler.onAudioVolumeIndication(&own, 1, level);
                });
            },
            [this](CaptureError error, const std::string &text) {
                raise([this, error, text](RtcEngineEventHandler &) {
                    m_audio->stopFailed();
                    fail(codeOf(error), "microphone " + m_audio->currentMicrophone() + " stopped: " + text);
                });
            },
            {}});
    m_audioManager = std::make_unique<LinuxAudioDeviceManager>(*this);
    m_videoManager = std::make_unique<LinuxVideoDeviceManager>(*this);
    m_parameters = std::make_unique<LinuxRtcParameters>(*this);
    // Gives the camera its format from the initial encoder settings, so capture has one even if
    // the application never configures the encoder.
    m_video->setFormat(captureFormat(m_encoder));
    m_log.write(RtcEngineLog::Info,
                "engine created; camera " + m_video->currentCamera() + ", microphone " + m_audio->currentMicrophone()
                    + ", speaker " + m_audio->currentSpeaker());
}

LinuxRtcEngine::~LinuxRtcEngine()
{
    release();
}

int LinuxRtcEngine::codeOf(CaptureError error)
{
    // There is no default case, so a compiler can warn when an enumerator is added without a code.
    // The return after the switch covers values outside the enumeration.
    switch (error) {
    case CaptureError::None:
        return RtcOk;
    case CaptureError::InvalidArgument:
        return RtcErrInvalidArgument;
    case CaptureError::NoDevice:
        return RtcErrNoDevice;
    case CaptureError::DeviceBusy:
        return RtcErrDeviceBusy;
    case CaptureError::Unsupported:
        return RtcErrNotSupported;
    case CaptureError::Failed:
        return RtcErrFailed;
    }
    return RtcErrFailed;
}

bool LinuxRtcEngine::initialized() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_initialized;
}

// A second call is refused until release has run. The event thread and the channel are made anew
// each time, since release gives both up.
int LinuxRtcEngine::initialize(const RtcEngineContext &context)
{
    if (!context.appId || !*context.appId)
        return RtcErrInvalidArgument;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_initialized)
        return RtcErrRefused;
    {
        // Taken while m_mutex is held. This is the order used throughout, as fail and raise are
        // also called under m_mutex; taking m_mutex while holding m_eventsMutex could deadlock.
        std::lock_guard<std::mutex> events(m_eventsMutex);
        m_handler = context.eventHandler;
        m_events = std::make_unique<RtcTaskThread>();
    }
    // Without a url and a transport factory m_channel stays null. The engine then still does
    // previews and device tests, and the channel calls test the pointer.
    if (!m_channelOptions.url.empty() && m_channelOptions.transportFactory) {
        MediaRelayChannel::Callbacks callbacks;
        callbacks.raise = [this](std::function<void(RtcEngineEventHandler &)> event) {
            raise(std::move(event));
        };
        callbacks.video = [this](uint32_t uid, int width, int height, const uint8_t *i420, int64_t captureMs) {
            onRemoteVideo(uid, width, height, i420, captureMs);
        };
        callbacks.audio = [this](uint32_t uid, const int16_t *samples, size_t count) {
            onRemoteAudio(uid, samples, count);
        };
        callbacks.membership = [this](bool inChannel) {
            onChannelMembership(inChannel);
        };
        callbacks.log = [this](bool isWarning, const std::string &text) {
            m_log.write(isWarning ? RtcEngineLog::Warning : RtcEngineLog::Info, text);
        };
        m_channel = std::make_unique<MediaRelayChannel>(m_channelOptions, std::move(callbacks));
    }
    m_initialized = true;
    m_startedAt = std::chrono::steady_clock::now();
    // An interval of zero or less leaves the watcher off, so no device change is reported.
    if (m_deviceWatchIntervalMs > 0)
        m_deviceWatcher.start(std::chrono::milliseconds(m_deviceWatchIntervalMs));
    // The application id names the account at the media service; it stays out of the log.
    m_log.write(RtcEngineLog::Info, "initialized");
    return RtcOk;
}

// Shuts down in the order of the data flow: first the sources, then the channel, then the event
// thread. A second call, or one without initialize, returns at once, which lets the destructor
// call it without asking.
void LinuxRtcEngine::release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_initialized)
            return;
        // Cleared first, under the lock, so that calls arriving during the shutdown are refused
        // and a late onChannelMembership cannot start a device again. The lock is dropped before
        // the slow part because onChannelMembership takes it too.
        m_initialized = false;
        m_previewing = false;
        m_recordingTest = false;
        m_inChannel = false;
    }
    m_deviceWatcher.stop();
    // Capture stops before the channel is reset, since the frame callbacks send through m_channel.
    m_video->setRunning(false);
    m_audio->setCapturing(false);
    m_audio->setReceiving(false);
    m_audio->stopSound(capture::LocalAudio::Sound::SpeakerTest);
    m_audio->stopSound(capture::LocalAudio::Sound::FilePlayout);
    // No frame or event of the channel comes after this.
    if (m_channel)
        m_channel->shutdown();
    m_channel.reset();
    std::unique_ptr<RtcTaskThread> events;
    {
        // From here on raise finds no thread and drops new events. The thread is moved out so that
        // it can be stopped without the mutex: its tasks lock m_eventsMutex themselves, and
        // waiting for them while holding it would deadlock.
        std::lock_guard<std::mutex> lock(m_eventsMutex);
        events = std::move(m_events);
    }
    events->stop(); // what was raised before still reaches the handler
    {
        // Cleared only after the thread has stopped; earlier, the events still queued would find
        // no handler and be lost.
        std::lock_guard<std::mutex> lock(m_eventsMutex);
        m_handler = nullptr;
    }
    m_log.write(RtcEngineLog::Info, "released");
}

// Queues an event for the handler and returns without waiting for it. The event runs later on
// another thread, so it must capture by value whatever might be gone by then. Before initialize
// and during release it is silently dropped.
void LinuxRtcEngine::raise(std::function<void(RtcEngineEventHandler &)> event)
{
    // Held over both the test and the post, so release cannot take the thread away in between.
    std::lock_guard<std::mutex> lock(m_eventsMutex);
    if (!m_events)
        return;
    m_events->post([this, event = std::move(event)] {
        RtcEngineEventHandler *handler;
        {
            // The handler is read under the lock but called without it. An event may itself call
            // raise, as the capture failure events do through fail, and would otherwise lock the
            // same mutex twice.
            std::lock_guard<std::mutex> lock(m_eventsMutex);
            handler = m_handler;
        }
        if (handler)
            event(*handler);
    });
}

// Logs the error, raises onError and hands the code back, so a caller can report and return in one
// statement. It takes m_eventsMutex but not m_mutex, so the methods named Locked may call it.
int LinuxRtcEngine::fail(int code, const std::string &text)
{
    m_log.write(RtcEngineLog::Error, text + " (" + rtcErrorText(code) + ")");
    raise([code, text](RtcEngineEventHandler &handler) { handler.onError(code, text.c_str()); });
    return code;
}

int LinuxRtcEngine::setChannelProfile(int profile)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialized)
        return RtcErrNotInitialized;
    if (profile != RtcChannelProfileCommunication && profile != RtcChannelProfileLiveBroadcasting)
        return RtcErrInvalidArgument;
    m_channelProfile = profile;
    return RtcOk;
}

// RtcOk means only that the channel took the request. Camera and microphone follow later, when the
// channel reports membership to onChannelMembership. The token may be empty but not null, whereas
// renewToken refuses an empty one.
int LinuxRtcEngine::joinChannel(const char *token, const char *channelId, const char *info, uint32_t uid)
{
    if (!initialized())
        return RtcErrNotInitialized;
    if (!token || !channelId || !*channelId || !info || uid == 0)
        return RtcErrInvalidArgument;
    // Logged as a warning and returned, without onError: having no relay is a matter of
    // configuration, not a failure while running.
    if (!m_channel) {
        m_log.write(RtcEngineLog::Warning,
                    "cannot join channel " + std::string(channelId) + " as " + std::to_string(uid)
                        + ": no media relay is configured");
        return RtcErrNotSupported;
    }
    const int result = m_channel->join(token, channelId, uid);
    if (result != RtcOk)
        m_log.write(RtcEngineLog::Warning,
                    "cannot join channel " + std::string(channelId) + ": " + rtcErrorText(result));
    return result;
}

int LinuxRtcEngine::leaveChannel()
{
    if (!initialized())
        return RtcErrNotInitialized;
    // Not being in a channel is what leaving asks for.
    return m_channel ? m_channel->leave() : RtcOk;
}

int LinuxRtcEngine::renewToken(const char *token)
{
    if (!initialized())
        return RtcErrNotInitialized;
    if (!token || !*token)
        return RtcErrInvalidArgument;
    return m_channel ? m_channel->renewToken(token) : RtcErrNotReady;
}

int LinuxRtcEngine::queryInterface(RtcInterfaceId id, void **out)
{
    if (!initialized())
        return RtcErrNotInitialized;
    if (!out)
        return RtcErrInvalidArgument;
    // Each pointer is cast to its interface before it becomes a void pointer, because the caller
    // casts back to that interface and the address has to be the one of that base. The objects
    // stay the engine's. For an unknown id, out is left untouched.
    switch (id) {
    case RtcInterfaceId::AudioDeviceManager:
        *out = static_cast<RtcAudioDeviceManager *>(m_audioManager.get());
        return RtcOk;
    case RtcInterfaceId::VideoDeviceManager:
        *out = static_cast<RtcVideoDeviceManager *>(m_videoManager.get());
        return RtcOk;
    case RtcInterfaceId::Parameters:
        *out = static_cast<RtcParameters *>(m_parameters.get());
        return RtcOk;
    case RtcInterfaceId::MediaEngine:
        *out = static_cast<RtcMediaEngine *>(m_media.get());
        return RtcOk;
    }
    return RtcErrInvalidArgument;
}

int LinuxRtcEngine::enableVideo()
{
    return setCaptureCondition(m_videoEnabled, true);
}

int LinuxRtcEngine::disableVideo()
{
    return setCaptureCondition(m_videoEnabled, false);
}

// Checks everything before storing anything, so refused settings leave the old ones in force. The
// accepted ones are kept even if the camera then fails to change its format.
int LinuxRtcEngine::setVideoEncoderConfiguration(const RtcVideoEncoderConfiguration &configuration)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialized)
        return RtcErrNotInitialized;
    const RtcVideoEncoderConfiguration &c = configuration;
    if (!capture::isValidVideoFormat({c.width, c.height, c.frameRate}) || c.bitrate < 0 || c.minBitrate < -1
        || c.orientationMode < 0 || c.orientationMode > 2)
        return RtcErrInvalidArgument;
    m_encoder = configuration;
    m_log.write(RtcEngineLog::Info,
                "video " + std::to_string(c.width) + "x" + std::to_string(c.height) + " at "
                    + std::to_string(c.frameRate) + " fps");
    // The camera gets the capped rate while check and log use the requested one: with a cap of 15,
    // a request for 30 is logged as 30 and captured at 15.
    const CaptureError error = m_video->setFormat(captureFormat(c));
    return error == CaptureError::None
        ? RtcOk
        : fail(codeOf(error), "camera " + m_video->currentCameraName() + " could not change its picture size");
}

int LinuxRtcEngine::setupLocalVideo(const RtcVideoCanvas &canvas)
{
    if (!initialized())
        return RtcErrNotInitialized;
    // Checked before the view, so a bad mode is an invalid argument even when a window is given as
    // well.
    if (canvas.renderMode < 1 || canvas.renderMode > 3)
        return RtcErrInvalidArgument;
    // Pictures reach the frame observers; this engine draws into no window.
    return canvas.view ? RtcErrNotSupported : RtcOk;
}

int LinuxRtcEngine::setupRemoteVideo(const RtcVideoCanvas &canvas)
{
    // The same rules hold for a peer's picture: a canvas without a view is accepted, and the
    // pictures come through onRenderVideoFrame.
    return setupLocalVideo(canvas);
}

int LinuxRtcEngine::startPreview()
{
    return setCaptureCondition(m_previewing, true);
}

int LinuxRtcEngine::stopPreview()
{
    return setCaptureCondition(m_previewing, false);
}

int LinuxRtcEngine::enableLastmileTest()
{
    if (!initialized())
        return RtcErrNotInitialized;
    if (!m_channel) {
        m_log.write(RtcEngineLog::Warning, "no last-mile test: no media relay is configured");
        return RtcErrNotSupported;
    }
    m_channel->setLastmileTest(true);
    return RtcOk;
}

int LinuxRtcEngine::disableLastmileTest()
{
    if (!initialized())
        return RtcErrNotInitialized;
    // Without a channel there is no test to stop, so this succeeds where enabling one is refused.
    if (m_channel)
        m_channel->setLastmileTest(false);
    return RtcOk;
}

int LinuxRtcEngine::setCaptureSwitch(bool on)
{
    return setCaptureCondition(m_captureSwitch, on);
}

// Takes one of the capture flags by reference, so that it is written only under the lock and only
// when initialized. The flag keeps its new value if the camera fails to start; calling again with
// the same value then tries again, since the camera is still not running.
int LinuxRtcEngine::setCaptureCondition(bool &condition, bool value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialized)
        return RtcErrNotInitialized;
    condition = value;
    return updateCaptureLocked();
}

capture::VideoFormat LinuxRtcEngine::captureFormat(const RtcVideoEncoderConfiguration &configuration) const
{
    return {configuration.width, configuration.height, std::min(configuration.frameRate, m_maxFps)};
}

// Compares what the flags ask for with what the camera does and acts only on a difference. For
// example, stopPreview while in a channel clears m_previewing, but m_inChannel keeps wanted true,
// so the camera goes on and no event is raised. The caller must hold m_mutex.
int LinuxRtcEngine::updateCaptureLocked()
{
    // In a channel the camera runs for the peer, preview or not.
    const bool wanted = m_videoEnabled && m_captureSwitch && (m_previewing || m_inChannel);
    const bool running = m_video->isRunning();
    if (wanted == running)
        return RtcOk;
    // Reset before the camera starts, because the first picture may arrive on the capture thread
    // before setRunning returns.
    if (wanted)
        m_firstFrameSeen = false;
    const CaptureError error = m_video->setRunning(wanted);
    const std::string camera = m_video->currentCameraName();
    if (error != CaptureError::None)
        return fail(codeOf(error), "camera " + camera + " could not start");
    m_log.write(RtcEngineLog::Info, (wanted ? "capture started on camera " : "capture stopped on camera ") + camera);
    if (wanted)
        raise([](RtcEngineEventHandler &handler) { handler.onCameraReady(); });
    else
        raise([](RtcEngineEventHandler &handler) { handler.onVideoStopped(); });
    return RtcOk;
}

// During a microphone test the value is only stored, as the test has its own interval. With a test
// at 50 ms, setting 300 here changes nothing until stopRecordingTest applies the 300.
void LinuxRtcEngine::setVolumeIndicationInterval(int intervalMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_volumeIndicationMs = intervalMs;
    if (!m_recordingTest)
        m_audio->setLevelInterval(intervalMs);
}

int LinuxRtcEngine::startRecordingTest(int intervalMs)
{
    if (intervalMs <= 0)
        return RtcErrInvalidArgument;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialized)
        return RtcErrNotInitialized;
    // Set before the update, which derives from this flag whether the microphone is wanted. If the
    // start fails, flag and interval are put back. If a channel already has the microphone
    // running, only the interval changes.
    m_recordingTest = true;
    m_audio->setLevelInterval(intervalMs);
    const int result = updateMicrophoneLocked();
    if (result != RtcOk) {
        m_recordingTest = false;
        m_audio->setLevelInterval(m_volumeIndicationMs);
        return result;
    }
    m_log.write(RtcEngineLog::Info, "microphone test started on " + m_audio->currentMicrophone());
    return RtcOk;
}

int LinuxRtcEngine::stopRecordingTest()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialized)
        return RtcErrNotInitialized;
    if (!m_recordingTest)
        return RtcOk;
    m_recordingTest = false;
    // The microphone stops only if no channel needs it; in a channel it runs on and just the level
    // interval goes back.
    updateMicrophoneLocked();
    m_audio->setLevelInterval(m_volumeIndicationMs);
    m_log.write(RtcEngineLog::Info, "microphone test stopped");
    return RtcOk;
}

// The microphone counterpart of updateCaptureLocked, also to be called with m_mutex held. A test
// or a channel is enough to want it; neither the preview nor the capture switch plays a part.
int LinuxRtcEngine::updateMicrophoneLocked()
{
    const bool wanted = m_recordingTest || m_inChannel;
    if (wanted == m_audio->isCapturing())
        return RtcOk;
    const CaptureError error = m_audio->setCapturing(wanted);
    if (error != CaptureError::None) {
        // Switched back off after a failed start, since isCapturing decides whether the next call
        // tries again.
        m_audio->setCapturing(false);
        return fail(codeOf(error), "microphone " + m_audio->currentMicrophone() + " could not start");
    }
    return RtcOk;
}

void LinuxRtcEngine::onChannelMembership(bool inChannel)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialized)
        return;
    m_inChannel = inChannel;
    m_audio->setReceiving(inChannel);
    // The results are not used: a device that fails has already been reported through fail, and
    // membership stands without it. A missing camera therefore does not keep the microphone from
    // starting.
    updateCaptureLocked();
    updateMicrophoneLocked();
}

// Null removes the observer. The frame callbacks call it while holding m_observerMutex, so this
// waits for a running call, and once it returns the former observer is not called again. For the
// same reason an observer must not register from inside its own callback: it would lock a mutex
// its thread already holds.
int LinuxRtcEngine::registerVideoFrameObserver(RtcVideoFrameObserver *observer)
{
    if (!initialized())
        return RtcErrNotInitialized;
    std::lock_guard<std::mutex> lock(m_observerMutex);
    m_videoObserver = observer;
    return RtcOk;
}

int LinuxRtcEngine::registerAudioFrameObserver(RtcAudioFrameObserver *observer)
{
    if (!initialized())
        return RtcErrNotInitialized;
    std::lock_guard<std::mutex> lock(m_observerMutex);
    m_audioObserver = observer;
    return RtcOk;
}

void LinuxRtcEngine::onCapturedFrame(const capture::I420Frame &picture)
{
    // exchange lets just one picture through per camera start. The time is counted from
    // initialize, not from that start: a camera first started two seconds after initialize reports
    // over 2000 ms.
    if (!m_firstFrameSeen.exchange(true)) {
        const int elapsedMs
            = int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_startedAt)
                      .count());
        // Copied out because the picture belongs to the capture and may be gone when the event
        // runs.
        const int width = picture.width;
        const int height = picture.height;
        raise([width, height, elapsedMs](RtcEngineEventHandler &handler) {
            handler.onFirstLocalVideoFrame(width, height, elapsedMs);
        });
    }
    std::lock_guard<std::mutex> lock(m_observerMutex);
    // The observer may write into the planes: they are the capture's own
    // buffer, drawn afresh for every picture.
    RtcVideoFrame frame;
    frame.width = picture.width;
    frame.height = picture.height;
    frame.yStride = picture.strideY;
    frame.uStride = picture.strideU;
    frame.vStride = picture.strideV;
    frame.yBuffer = const_cast<uint8_t *>(picture.y);
    frame.uBuffer = const_cast<uint8_t *>(picture.u);
    frame.vBuffer = const_cast<uint8_t *>(picture.v);
    // From microseconds to whole milliseconds, rounded down: 1234567 becomes 1234.
    frame.renderTimeMs = picture.timestampUs / 1000;
    // The observer comes before the channel, so what it writes into the planes is what the peers
    // receive.
    if (m_videoObserver)
        m_videoObserver->onCaptureVideoFrame(frame);
    if (m_channel)
        m_channel->sendVideo(frame.width, frame.height, frame.yBuffer, frame.yStride, frame.uBuffer, frame.uStride,
                             frame.vBuffer, frame.vStride, frame.renderTimeMs);
}

void LinuxRtcEngine::onRecordedBlock(const int16_t *samples, size_t count)
{
    // Limits the block to the stack buffer below; samples beyond kAudioBlockSamples are dropped.
    count = std::min(count, capture::kAudioBlockSamples);
    // The input is const, so the observer gets a copy it may change. The channel is sent this same
    // copy, changes included.
    int16_t copy[capture::kAudioBlockSamples];
    std::copy(samples, samples + count, copy);
    RtcAudioFrame frame;
    frame.samples = int(count);
    frame.buffer = copy;
    frame.renderTimeMs
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count();
    std::lock_guard<std::mutex> lock(m_observerMutex);
    if (m_audioObserver)
        m_audioObserver->onRecordAudioFrame(frame);
    if (m_channel)
        m_channel->sendAudio(copy, count, frame.renderTimeMs);
}

void LinuxRtcEngine::onRemoteVideo(uint32_t uid, int width, int height, const uint8_t *i420, int64_t captureMs)
{
    std::lock_guard<std::mutex> lock(m_observerMutex);
    if (!m_videoObserver)
        return;
    // The three planes lie one behind the other without padding. At 640x480 luma is 307200, so U
    // starts at 307200 and V at 384000, and the whole picture takes 460800 bytes. This layout
    // needs even width and height.
    const size_t luma = size_t(width) * size_t(height);
    RtcVideoFrame frame;
    frame.width = width;
    frame.height = height;
    frame.yStride = width;
    frame.uStride = width / 2;
    frame.vStride = width / 2;
    // The observer may write into the planes: they are the received message's own.
    frame.yBuffer = const_cast<uint8_t *>(i420);
    frame.uBuffer = frame.yBuffer + luma;
    frame.vBuffer = frame.uBuffer + luma / 4;
    frame.renderTimeMs = captureMs;
    m_videoObserver->onRenderVideoFrame(uid, frame);
}

void LinuxRtcEngine::onRemoteAudio(uint32_t uid, const int16_t *samples, size_t count)
{
    // The speaker gets the samples as received and before the observer sees them, so changes the
    // observer makes to its copy are not heard. This also happens when no observer is registered.
    m_audio->pushReceived(samples, count);
    std::lock_guard<std::mutex> lock(m_observerMutex);
    if (!m_audioObserver)
        return;
    int16_t copy[capture::kAudioBlockSamples];
    count = std::min(count, capture::kAudioBlockSamples);
    std::copy(samples, samples + count, copy);
    RtcAudioFrame frame;
    frame.samples = int(count);
    frame.buffer = copy;
    m_audioObserver->onPlaybackAudioFrameBeforeMixing(uid, frame);
}

void LinuxRtcEngine::onDeviceChange(int type, const capture::DeviceInfo &device, bool present)
{
    // Indexed directly by type, so the order must match the numeric values of the device type
    // constants; the slot at 2 is a filler.
    static const char *const kinds[] = {"speaker", "microphone", "", "camera"};
    m_log.write(RtcEngineLog::Info,
                std::string(kinds[type]) + (present ? " plugged in: " : " unplugged: ") + device.name + " (" + device.id
                    + ")");
    const int state = present ? RtcDeviceActive : RtcDeviceUnplugged;
    // The event needs its own string: the pointer given to the handler has to stay valid when it
    // runs, after this call has returned.
    const std::string id = device.id;
    raise([type, state, id](RtcEngineEventHandler &handler) {
        if (type == RtcVideoCaptureDevice)
            handler.onVideoDeviceStateChanged(id.c_str(), type, state);
        else
            handler.onAudioDeviceStateChanged(id.c_str(), type, state);
    });
}
