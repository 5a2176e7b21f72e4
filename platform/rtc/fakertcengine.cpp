/*
 * Plays an RTC engine in memory for tests: calls are logged, given a scripted or computed result
 * code, and on success applied to plain fields that tests read back. There are two paths:
 * engineCall() expects initialize() first and may queue a scripted event, while answer() alone
 * just logs and picks the code. The nested managers hold only a reference to the engine, so the
 * state lives there, under m_mutex, except for the frame observers, which have m_observerMutex.
 * Events and frames go through m_thread and look up their receiver when they run, so a test raises
 * them, calls waitIdle() and then checks.
 */
#include "fakertcengine.h"

#include "i420buffer.h"
#include "testpattern.h"

#include <algorithm>

namespace {

// Building a std::string from a null pointer is undefined, so a null argument is logged as
// "(null)", which also keeps it apart from an empty one.
std::string text(const char *value)
{
    return value ? std::string(value) : std::string("(null)");
}

const char *kindName(FakeRtcDeviceKind kind)
{
    switch (kind) {
    case FakeRtcDeviceKind::Playback:
        return "playback";
    case FakeRtcDeviceKind::Recording:
        return "recording";
    case FakeRtcDeviceKind::Camera:
        return "video";
    }
    return "";
}

} // namespace

// Turns the audio device calls into engine calls. The lambdas passed as apply run with m_mutex
// already held, so they set the engine's fields directly; locking again there, through read() or
// answer(), would hang on the non-recursive mutex.
class FakeRtcEngine::Audio final : public RtcAudioDeviceManager
{
public:
    explicit Audio(FakeRtcEngine &engine)
        : m_engine(engine)
    { }

    RtcDeviceCollection *enumeratePlaybackDevices() override
    {
        return m_engine.enumerate(FakeRtcDeviceKind::Playback, "playbackCollection");
    }
    RtcDeviceCollection *enumerateRecordingDevices() override
    {
        return m_engine.enumerate(FakeRtcDeviceKind::Recording, "recordingCollection");
    }
    int setPlaybackDevice(const char *deviceId) override
    {
        return m_engine.setCurrent(FakeRtcDeviceKind::Playback, "audio.setPlaybackDevice", deviceId);
    }
    int getPlaybackDevice(char *deviceId) override
    {
        return m_engine.getCurrent(FakeRtcDeviceKind::Playback, "audio.getPlaybackDevice", deviceId);
    }
    int setRecordingDevice(const char *deviceId) override
    {
        return m_engine.setCurrent(FakeRtcDeviceKind::Recording, "audio.setRecordingDevice", deviceId);
    }
    int getRecordingDevice(char *deviceId) override
    {
        return m_engine.getCurrent(FakeRtcDeviceKind::Recording, "audio.getRecordingDevice", deviceId);
    }
    int startRecordingDeviceTest(int indicationIntervalMs) override
    {
        return m_engine.engineCall("audio.startRecordingDeviceTest", {std::to_string(indicationIntervalMs)},
                                   indicationIntervalMs > 0 ? RtcOk : RtcErrInvalidArgument,
                                   [this, indicationIntervalMs] {
                                       m_engine.m_recordingTest = true;
                                       m_engine.m_recordingTestIntervalMs = indicationIntervalMs;
                                   });
    }
    int stopRecordingDeviceTest() override
    {
        return m_engine.engineCall("audio.stopRecordingDeviceTest", {}, RtcOk,
                                   [this] { m_engine.m_recordingTest = false; });
    }
    int startPlaybackDeviceTest(const char *filePath) override
    {
        // The path is taken as text, without looking for the file: null and empty are refused and
        // other text passes. It stays readable after the test is stopped.
        const std::string path = text(filePath);
        return m_engine.engineCall("audio.startPlaybackDeviceTest", {path},
                                   filePath && *filePath ? RtcOk : RtcErrInvalidArgument, [this, path] {
                                       m_engine.m_playbackTest = true;
                                       m_engine.m_playbackTestFile = path;
                                   });
    }
    int stopPlaybackDeviceTest() override
    {
        return m_engine.engineCall("audio.stopPlaybackDeviceTest", {}, RtcOk,
                                   [this] { m_engine.m_playbackTest = false; });
    }
    int getRecordingDeviceVolume(int *volume) override
    {
        return getVolume(FakeRtcDeviceKind::Recording, "audio.getRecordingDeviceVolume", volume);
    }
    int setRecordingDeviceVolume(int volume) override
    {
        return setVolume(FakeRtcDeviceKind::Recording, "audio.setRecordingDeviceVolume", volume);
    }
    int getPlaybackDeviceVolume(int *volume) override
    {
        return getVolume(FakeRtcDeviceKind::Playback, "audio.getPlaybackDeviceVolume", volume);
    }
    int setPlaybackDeviceVolume(int volume) override
    {
        return setVolume(FakeRtcDeviceKind::Playback, "audio.setPlaybackDeviceVolume", volume);
    }
    // Logs the call but keeps the object: the engine owns the manager, so a pointer from
    // queryInterface() stays usable as long as the engine lives.
    void release() override { m_engine.answer("audio.release", {}, RtcOk); }

private:
    int getVolume(FakeRtcDeviceKind kind, const std::string &call, int *volume)
    {
        return m_engine.engineCall(call, {}, volume ? RtcOk : RtcErrInvalidArgument,
                                   [this, kind, volume] { *volume = m_engine.m_devices[kind].volume; });
    }
    // Accepts 0 to 255 inclusive: 255 is stored, while 256 or -1 yields RtcErrInvalidArgument and
    // the old volume stays, unless a result is scripted.
    int setVolume(FakeRtcDeviceKind kind, const std::string &call, int volume)
    {
        return m_engine.engineCall(call, {std::to_string(volume)},
                                   volume >= 0 && volume <= 255 ? RtcOk : RtcErrInvalidArgument,
                                   [this, kind, volume] { m_engine.m_devices[kind].volume = volume; });
    }

    FakeRtcEngine &m_engine;
};

class FakeRtcEngine::Video final : public RtcVideoDeviceManager
{
public:
    explicit Video(FakeRtcEngine &engine)
        : m_engine(engine)
    { }
    RtcDeviceCollection *enumerateVideoDevices() override
    {
        return m_engine.enumerate(FakeRtcDeviceKind::Camera, "videoCollection");
    }
    int setDevice(const char *deviceId) override
    {
        return m_engine.setCurrent(FakeRtcDeviceKind::Camera, "video.setDevice", deviceId);
    }
    int getDevice(char *deviceId) override
    {
        return m_engine.getCurrent(FakeRtcDeviceKind::Camera, "video.getDevice", deviceId);
    }
    void release() override { m_engine.answer("video.release", {}, RtcOk); }

private:
    FakeRtcEngine &m_engine;
};

// These calls go to answer() rather than engineCall(), so they can succeed before initialize() and
// raise no event.
class FakeRtcEngine::Parameters final : public RtcParameters
{
public:
    explicit Parameters(FakeRtcEngine &engine)
        : m_engine(engine)
    { }
    int setParameters(const char *json) override
    {
        const std::string value = text(json);
        {
            // The scope ends the lock before answer(), which takes the same mutex. The text is
            // kept even when the call is then refused, and a null one is kept as "(null)".
            std::lock_guard<std::mutex> lock(m_engine.m_mutex);
            m_engine.m_parameterTexts.push_back(value);
        }
        const bool fits = json && value.size() <= kRtcMaxParameterLength;
        return m_engine.answer("parameters.setParameters", {value}, fits ? RtcOk : RtcErrInvalidArgument);
    }
    int convertPath(const char *filePath, char *out, size_t outSize) override
    {
        const std::string path = text(filePath);
        // The strict comparison leaves room for the terminating null: a 6-byte path such as
        // "/a.wav" needs an outSize of at least 7.
        const bool fits = filePath && *filePath && out && path.size() < outSize;
        const int result = m_engine.answer("parameters.convertPath", {path}, fits ? RtcOk : RtcErrInvalidArgument);
        // Testing fits as well keeps a scripted RtcOk from writing to a null or too small out;
        // nothing is copied then.
        if (result == RtcOk && fits)
            rtcCopyText(path, out, outSize);
        return result;
    }
    void release() override { m_engine.answer("parameters.release", {}, RtcOk); }

private:
    FakeRtcEngine &m_engine;
};

// Keeps one observer of each sort. They are guarded by m_observerMutex and not m_mutex, so no
// apply is passed and the pointer is set once engineCall() has returned and let go of m_mutex.
class FakeRtcEngine::Media final : public RtcMediaEngine
{
public:
    explicit Media(FakeRtcEngine &engine)
        : m_engine(engine)
    { }
    int registerAudioFrameObserver(RtcAudioFrameObserver *observer) override
    {
        const int result
            = m_engine.engineCall("media.registerAudioFrameObserver", {observer ? "observer" : "null"}, RtcOk, {});
        // An observer must not register from inside its video callback: raiseFrame() holds this
        // mutex on that thread.
        std::lock_guard<std::mutex> lock(m_engine.m_observerMutex);
        if (result == RtcOk)
            m_engine.m_audioObserver = observer;
        return result;
    }
    int registerVideoFrameObserver(RtcVideoFrameObserver *observer) override
    {
        const int result
            = m_engine.engineCall("media.registerVideoFrameObserver", {observer ? "observer" : "null"}, RtcOk, {});
        std::lock_guard<std::mutex> lock(m_engine.m_observerMutex);
        if (result == RtcOk)
            m_engine.m_videoObserver = observer;
        return result;
    }
    void release() override { m_engine.answer("media.release", {}, RtcOk); }

private:
    FakeRtcEngine &m_engine;
};

// The managers only store the reference, so *this can be handed out here although m_thread is not
// built yet.
FakeRtcEngine::FakeRtcEngine()
    : m_audio(std::make_unique<Audio>(*this))
    , m_video(std::make_unique<Video>(*this))
    , m_parameters(std::make_unique<Parameters>(*this))
    , m_media(std::make_unique<Media>(*this))
{
    for (RtcInterfaceId id : {RtcInterfaceId::AudioDeviceManager, RtcInterfaceId::VideoDeviceManager,
                              RtcInterfaceId::Parameters, RtcInterfaceId::MediaEngine})
        m_interfaceAvailable[id] = true;
    // Creates the default entry (no devices, available, volume 255), which currentDevice() and
    // deviceVolume() rely on: they use at(), which throws on a missing key.
    for (FakeRtcDeviceKind kind :
         {FakeRtcDeviceKind::Playback, FakeRtcDeviceKind::Recording, FakeRtcDeviceKind::Camera})
        m_devices[kind];
}

FakeRtcEngine::~FakeRtcEngine()
{
    // Queued tasks use the handler, the observers and the mutexes, so the thread is stopped while
    // they all still exist.
    m_thread.stop();
}

// A scripted code wins over natural and stays in force until clearResult(). The call is logged
// whatever the outcome, so refused calls count in callCount() too. Takes m_mutex, so the caller
// must not hold it.
int FakeRtcEngine::answer(const std::string &name, std::vector<std::string> args, int natural)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back({name, std::move(args)});
    const auto scripted = m_results.find(name);
    return scripted != m_results.end() ? scripted->second : natural;
}

// Works in separately locked steps: choose the natural result, log and answer, then apply and look
// up the event. A failing result returns before apply and leaves the state alone. For example,
// joinChannel() for "room" before initialize() has check RtcOk but natural RtcErrNotInitialized,
// so m_inChannel stays false; with RtcOk scripted the same call sets it.
int FakeRtcEngine::engineCall(const std::string &name, std::vector<std::string> args, int check,
                              const std::function<void()> &apply)
{
    int natural;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        natural = m_initialized ? check : RtcErrNotInitialized;
    }
    const int result = answer(name, std::move(args), natural);
    if (result != RtcOk)
        return result;
    std::function<void(RtcEngineEventHandler &)> event;
    {
        // The accessors built on read() take this same lock, so another thread cannot see a flag
        // while apply is halfway through its changes. The event is copied out here and raised
        // after the lock is gone.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (apply)
            apply();
        const auto scripted = m_answers.find(name);
        if (scripted != m_answers.end())
            event = scripted->second;
    }
    if (event)
        raise(std::move(event));
    return result;
}

int FakeRtcEngine::initialize(const RtcEngineContext &context)
{
    const bool good = context.appId && *context.appId;
    // Uses answer(), because engineCall() would refuse a first call as not initialized.
    const int result = answer("initialize", {text(context.appId)}, good ? RtcOk : RtcErrInvalidArgument);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (result == RtcOk) {
        m_initialized = true;
        m_handler = context.eventHandler;
    }
    return result;
}

void FakeRtcEngine::release()
{
    answer("release", {}, RtcOk);
    // The mutex must be free here: queued events take it in eventHandler(), so waiting with it
    // held would never end. Waiting before the handler is cleared lets events raised earlier still
    // reach it.
    m_thread.waitIdle();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Just this flag and the handler are reset; others, such as m_inChannel, keep their values
    // through a release and a new initialize().
    m_initialized = false;
    m_handler = nullptr;
}

int FakeRtcEngine::setChannelProfile(int profile)
{
    const bool known = profile == RtcChannelProfileCommunication || profile == RtcChannelProfileLiveBroadcasting;
    return engineCall("setChannelProfile", {std::to_string(profile)}, known ? RtcOk : RtcErrInvalidArgument,
                      [this, profile] { m_channelProfile = profile; });
}

// The channel counts as joined at once and no event follows by itself; a test that wants one
// scripts it with setAnswer() or calls raise(). A null or empty channelId is refused, while token
// and info are only logged.
int FakeRtcEngine::joinChannel(const char *token, const char *channelId, const char *info, uint32_t uid)
{
    return engineCall("joinChannel", {text(token), text(channelId), text(info), std::to_string(uid)},
                      channelId && *channelId ? RtcOk : RtcErrInvalidArgument, [this] { m_inChannel = true; });
}

int FakeRtcEngine::leaveChannel()
{
    return engineCall("leaveChannel", {}, RtcOk, [this] { m_inChannel = false; });
}

int FakeRtcEngine::renewToken(const char *token)
{
    return engineCall("renewToken", {text(token)}, token && *token ? RtcOk : RtcErrInvalidArgument, {});
}

int FakeRtcEngine::queryInterface(RtcInterfaceId id, void **out)
{
    // Refusals have an order: an unknown id ends as RtcErrInvalidArgument, a known one switched
    // off as RtcErrNotSupported even when out is null, and engineCall() puts RtcErrNotInitialized
    // above both.
    int check = out ? RtcOk : RtcErrInvalidArgument;
    void *found = nullptr;
    switch (id) {
    case RtcInterfaceId::AudioDeviceManager:
        // The cast to the interface comes before the pointer turns into void *, because a void *
        // should be cast back to the very type it was made from.
        found = static_cast<RtcAudioDeviceManager *>(m_audio.get());
        break;
    case RtcInterfaceId::VideoDeviceManager:
        found = static_cast<RtcVideoDeviceManager *>(m_video.get());
        break;
    case RtcInterfaceId::Parameters:
        found = static_cast<RtcParameters *>(m_parameters.get());
        break;
    case RtcInterfaceId::MediaEngine:
        found = static_cast<RtcMediaEngine *>(m_media.get());
        break;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!found)
            check = RtcErrInvalidArgument;
        else if (!m_interfaceAvailable[id])
            check = RtcErrNotSupported;
    }
    const int result = engineCall("queryInterface", {std::to_string(int(id))}, check, {});
    // out is written on success alone, so after a refusal the caller's pointer keeps its old
    // value.
    if (result == RtcOk && out && found)
        *out = found;
    return result;
}

int FakeRtcEngine::enableVideo()
{
    return engineCall("enableVideo", {}, RtcOk, [this] { m_videoEnabled = true; });
}

int FakeRtcEngine::disableVideo()
{
    return engineCall("disableVideo", {}, RtcOk, [this] { m_videoEnabled = false; });
}

int FakeRtcEngine::setVideoEncoderConfiguration(const RtcVideoEncoderConfiguration &configuration)
{
    const RtcVideoEncoderConfiguration &c = configuration;
    return engineCall("setVideoEncoderConfiguration",
                      {std::to_string(c.width), std::to_string(c.height), std::to_string(c.frameRate),
                       std::to_string(c.bitrate), std::to_string(c.minBitrate), std::to_string(c.orientationMode)},
                      RtcOk, [this, configuration] { m_encoder = configuration; });
}

int FakeRtcEngine::setupLocalVideo(const RtcVideoCanvas &canvas)
{
    // A view is logged as the word "view" and not as its address, so the text is the same on each
    // run: a view with renderMode 1 and uid 0 gives "setupLocalVideo view 1 0".
    return engineCall("setupLocalVideo",
                      {canvas.view ? "view" : "null", std::to_string(canvas.renderMode), std::to_string(canvas.uid)},
                      RtcOk, {});
}

int FakeRtcEngine::setupRemoteVideo(const RtcVideoCanvas &canvas)
{
    return engineCall("setupRemoteVideo",
                      {canvas.view ? "view" : "null", std::to_string(canvas.renderMode), std::to_string(canvas.uid)},
                      RtcOk, {});
}

int FakeRtcEngine::startPreview()
{
    return engineCall("startPreview", {}, RtcOk, [this] { m_previewing = true; });
}

int FakeRtcEngine::stopPreview()
{
    return engineCall("stopPreview", {}, RtcOk, [this] { m_previewing = false; });
}

int FakeRtcEngine::enableLastmileTest()
{
    return engineCall("enableLastmileTest", {}, RtcOk, [this] { m_lastmile = true; });
}

int FakeRtcEngine::disableLastmileTest()
{
    return engineCall("disableLastmileTest", {}, RtcOk, [this] { m_lastmile = false; });
}

void FakeRtcEngine::setResult(const std::string &call, int code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_results[call] = code;
}

void FakeRtcEngine::clearResult(const std::string &call)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_results.erase(call);
}

void FakeRtcEngine::setAnswer(const std::string &call, std::function<void(RtcEngineEventHandler &)> event)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (event)
        m_answers[call] = std::move(event);
    else
        m_answers.erase(call);
}

std::vector<FakeRtcCall> FakeRtcEngine::calls() const
{
    return read(m_calls);
}

std::vector<std::string> FakeRtcEngine::callNames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> names;
    for (const FakeRtcCall &call : m_calls)
        names.push_back(call.name);
    return names;
}

int FakeRtcEngine::callCount(const std::string &call) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(std::count_if(m_calls.begin(), m_calls.end(), [&call](const FakeRtcCall &c) { return c.name == call; }));
}

// Nulls were logged as "(null)", so a join to "room" with null token and info and uid 7 reads
// "joinChannel (null) room (null) 7". An empty argument still adds its space.
std::vector<std::string> FakeRtcEngine::callTexts(const std::string &call) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> texts;
    for (const FakeRtcCall &c : m_calls) {
        if (c.name != call)
            continue;
        std::string text = c.name;
        for (const std::string &arg : c.args)
            text += ' ' + arg;
        texts.push_back(text);
    }
    return texts;
}

std::vector<std::string> FakeRtcEngine::parameterTexts() const
{
    return read(m_parameterTexts);
}

// Clears the logs alone; scripted results and events, devices and engine state stay, so a test can
// set up first and then count from zero.
void FakeRtcEngine::clearCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
    m_parameterTexts.clear();
}

void FakeRtcEngine::setInterfaceAvailable(RtcInterfaceId id, bool available)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_interfaceAvailable[id] = available;
}

void FakeRtcEngine::setCollectionAvailable(FakeRtcDeviceKind kind, bool available)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices[kind].available = available;
}

namespace {

void raiseDeviceState(RtcEngineEventHandler &handler, FakeRtcDeviceKind kind, const std::string &id, int state)
{
    switch (kind) {
    case FakeRtcDeviceKind::Playback:
        handler.onAudioDeviceStateChanged(id.c_str(), RtcAudioPlayoutDevice, state);
        break;
    case FakeRtcDeviceKind::Recording:
        handler.onAudioDeviceStateChanged(id.c_str(), RtcAudioRecordingDevice, state);
        break;
    case FakeRtcDeviceKind::Camera:
        handler.onVideoDeviceStateChanged(id.c_str(), RtcVideoCaptureDevice, state);
        break;
    }
}

} // namespace

// The list is changed before the event is queued, so a handler that enumerates on hearing it finds
// the new device.
void FakeRtcEngine::plugDevice(FakeRtcDeviceKind kind, const std::string &id, const std::string &name)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        DeviceKindState &state = m_devices[kind];
        // Ids are not compared: plugging the same id twice lists it twice, and unplugDevice() then
        // removes both.
        state.devices.push_back({id, name});
        if (state.current.empty())
            state.current = id;
    }
    raise([kind, id](RtcEngineEventHandler &handler) { raiseDeviceState(handler, kind, id, RtcDeviceActive); });
}

void FakeRtcEngine::unplugDevice(FakeRtcDeviceKind kind, const std::string &id)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        DeviceKindState &state = m_devices[kind];
        state.devices.erase(std::remove_if(state.devices.begin(), state.devices.end(),
                                           [&id](const RtcDeviceEntry &device) { return device.id == id; }),
                            state.devices.end());
        // With a and b plugged and a current, unplugging a makes b current, and unplugging b then
        // leaves an empty id. Removing a device that is not current changes nothing here.
        if (state.current == id)
            state.current = state.devices.empty() ? std::string() : state.devices.front().id;
    }
    raise([kind, id](RtcEngineEventHandler &handler) { raiseDeviceState(handler, kind, id, RtcDeviceUnplugged); });
}

std::string FakeRtcEngine::currentDevice(FakeRtcDeviceKind kind) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_devices.at(kind).current;
}

int FakeRtcEngine::deviceVolume(FakeRtcDeviceKind kind) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_devices.at(kind).volume;
}

// Gives the caller a new list holding a snapshot, so later plugging does not alter it. The list
// logs through this engine, which must therefore outlive it. Going through answer(), this also
// works before initialize().
RtcDeviceCollection *FakeRtcEngine::enumerate(FakeRtcDeviceKind kind, const std::string &collection)
{
    // The collection's own answers can be scripted too, under its name.
    class Collection final : public RtcDeviceList
    {
    public:
        Collection(FakeRtcEngine &engine, std::string name, std::vector<RtcDeviceEntry> devices)
            : RtcDeviceList(devices)
            , m_engine(engine)
            , m_name(std::move(name))
        { }
        int getCount() override { return RtcDeviceList::getCount(); }
        int getDevice(int index, char *deviceName, char *deviceId) override
        {
            // The base fills local buffers, so the caller's stay untouched unless both the real
            // lookup and the final result succeed: a scripted failure gives no name away, and a
            // scripted RtcOk for a bad index copies nothing.
            char name[kRtcDeviceBufferSize];
            char id[kRtcDeviceBufferSize];
            const int natural = RtcDeviceList::getDevice(index, name, id);
            const int result = m_engine.answer(m_name + ".getDevice", {std::to_string(index)}, natural);
            if (result == RtcOk && natural == RtcOk) {
                std::copy(name, name + kRtcDeviceBufferSize, deviceName);
                std::copy(id, id + kRtcDeviceBufferSize, deviceId);
            }
            return result;
        }
        void release() override
        {
            // Logged first because it needs m_name, which must not be touched once the base has
            // released the list.
            m_engine.answer(m_name + ".release", {}, RtcOk);
            RtcDeviceList::release();
        }

    private:
        FakeRtcEngine &m_engine;
        const std::string m_name;
    };

    std::vector<RtcDeviceEntry> devices;
    bool available;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        devices = m_devices[kind].devices;
        available = m_devices[kind].available;
    }
    answer(std::string(kindName(kind)) + ".enumerate", {}, RtcOk);
    // The switch set by setCollectionAvailable() alone decides between a list and null. An
    // available kind without devices gives an empty list, not null.
    return available ? new Collection(*this, collection, std::move(devices)) : nullptr;
}

int FakeRtcEngine::setCurrent(FakeRtcDeviceKind kind, const std::string &call, const char *deviceId)
{
    const std::string id = text(deviceId);
    bool listed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::vector<RtcDeviceEntry> &devices = m_devices[kind].devices;
        // The null test matters because text() turns null into "(null)", which could match a
        // device plugged under that very id.
        listed = deviceId && std::any_of(devices.begin(), devices.end(), [&id](const RtcDeviceEntry &device) {
                     return device.id == id;
                 });
    }
    return engineCall(call, {id}, listed ? RtcOk : RtcErrNoDevice, [this, kind, id] { m_devices[kind].current = id; });
}

int FakeRtcEngine::getCurrent(FakeRtcDeviceKind kind, const std::string &call, char *deviceId)
{
    // The buffer must hold kRtcDeviceBufferSize bytes. With no device plugged the call still
    // succeeds, with an empty id to copy.
    return engineCall(call, {}, deviceId ? RtcOk : RtcErrInvalidArgument,
                      [this, kind, deviceId] { rtcCopyText(m_devices[kind].current, deviceId, kRtcDeviceBufferSize); });
}

bool FakeRtcEngine::isRecordingTestRunning() const
{
    return read(m_recordingTest);
}

int FakeRtcEngine::recordingTestIntervalMs() const
{
    return read(m_recordingTestIntervalMs);
}

bool FakeRtcEngine::isPlaybackTestRunning() const
{
    return read(m_playbackTest);
}

std::string FakeRtcEngine::playbackTestFile() const
{
    return read(m_playbackTestFile);
}

bool FakeRtcEngine::isInitialized() const
{
    return read(m_initialized);
}

bool FakeRtcEngine::isVideoEnabled() const
{
    return read(m_videoEnabled);
}

bool FakeRtcEngine::isPreviewing() const
{
    return read(m_previewing);
}

bool FakeRtcEngine::isInChannel() const
{
    return read(m_inChannel);
}

bool FakeRtcEngine::isLastmileTesting() const
{
    return read(m_lastmile);
}

int FakeRtcEngine::channelProfile() const
{
    return read(m_channelProfile);
}

RtcVideoEncoderConfiguration FakeRtcEngine::encoderConfiguration() const
{
    return read(m_encoder);
}

RtcEngineEventHandler *FakeRtcEngine::eventHandler() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_handler;
}

RtcVideoFrameObserver *FakeRtcEngine::videoFrameObserver() const
{
    // Waits while a frame is being delivered, so it must not be called from inside a video
    // callback.
    std::lock_guard<std::mutex> lock(m_observerMutex);
    return m_videoObserver;
}

RtcAudioFrameObserver *FakeRtcEngine::audioFrameObserver() const
{
    std::lock_guard<std::mutex> lock(m_observerMutex);
    return m_audioObserver;
}

void FakeRtcEngine::raise(std::function<void(RtcEngineEventHandler &)> event)
{
    m_thread.post([this, event = std::move(event)] {
        // The handler is looked up when the task runs, so an event raised before initialize()
        // still arrives if initialize() finishes first. eventHandler() has let go of m_mutex by
        // then, which lets the event call engine methods.
        if (RtcEngineEventHandler *handler = eventHandler())
            event(*handler);
    });
}

void FakeRtcEngine::raiseCapturedFrame(const FakeRtcFrame &frame)
{
    raiseFrame(true, 0, frame);
}

void FakeRtcEngine::raiseRenderedFrame(uint32_t uid, const FakeRtcFrame &frame)
{
    raiseFrame(false, uid, frame);
}

void FakeRtcEngine::raiseFrame(bool captured, uint32_t uid, const FakeRtcFrame &frame)
{
    // frame is captured by value because the task may run after this returns, when the caller's
    // frame can be gone.
    m_thread.post([this, captured, uid, frame] {
        capture::I420Buffer buffer(frame.width, frame.height, frame.yStride, frame.uStride, frame.vStride);
        // Filling comes before drawing, so the padding keeps 0xEE around the pattern; the other
        // way round would wipe the picture.
        buffer.fill(0xEE);
        capture::drawTestPattern(buffer, frame.number);
        RtcVideoFrame video;
        video.width = frame.width;
        video.height = frame.height;
        video.yStride = buffer.strideY();
        video.uStride = buffer.strideU();
        video.vStride = buffer.strideV();
        // A missing plane loses only its pointer; its stride is still reported. The planes belong
        // to the local buffer, so an observer must copy what it wants to keep past the callback.
        video.yBuffer = frame.missingY ? nullptr : buffer.dataY();
        video.uBuffer = frame.missingU ? nullptr : buffer.dataU();
        video.vBuffer = frame.missingV ? nullptr : buffer.dataV();
        // Locked after the drawing, so a registration waits for the callback and not for the
        // picture. The observer used is the one registered now, not the one at the time of the
        // raise.
        std::lock_guard<std::mutex> lock(m_observerMutex);
        if (!m_videoObserver)
            return;
        if (captured)
            m_videoObserver->onCaptureVideoFrame(video);
        else
            m_videoObserver->onRenderVideoFrame(uid, video);
    });
}

void FakeRtcEngine::waitIdle()
{
    m_thread.waitIdle();
}
