#pragma once

#include "audioendpoints.h"
#include "aveengine.h"
#include "util/threadpool.h"
#include "vqmediaservers.h"

#include "vqmediasdk/stream.h"
#include "vqmediasdk/streamlistener.h"
#include "vqmediasdk/userlistener.h"
#include "vqmediasdk/vqdeviceinfo.h"
#include "vqmediasdk/vqmediaprofile.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorvi {

// The media SDK's one owner of the media engine as a whole: starts it on a
// thread of its own, keeps its device lists, selects the microphone and the
// speaker, steers the sound system's volume and mute of the chosen endpoints
// on its audio worker, feeds outside sound into the engine's mixer and passes
// the user id on.
//
// One lock guards the device caches, their stale flags, the current ids and
// the current microphone; it is never held across an engine or sound-system
// call. The endpoint sides are touched only on the audio worker.
//
// It also holds the media servers and the media-id pool (VqMediaServers),
// which it fills as the signalling SDK's stream and user listener.
class VqMediaHelper : public StreamListener, public UserListener
{
public:
    // The process's helper over the process's engine, made on first use.
    static VqMediaHelper &getInstance();
    // The process's helper once its engine is up; null before.
    static VqMediaHelper *startedInstance();

    // Tests make helpers of their own; the SDK uses getInstance().
    VqMediaHelper(AveEngine &engine, AveObserver &sink, AudioEndpoints &audio);
    // Ends the engine thread and the waits on it, then the audio worker.
    ~VqMediaHelper();
    VqMediaHelper(const VqMediaHelper &) = delete;
    VqMediaHelper &operator=(const VqMediaHelper &) = delete;

    AveEngine &engine() { return m_engine; }
    // A record of that type that names no device.
    static VqDeviceInfo emptyRecord(VqDeviceInfo::Device_Type type);

    // Starts the engine thread and the audio start-up; a second call only logs.
    void initSdk(const std::string &nameSpace);
    std::string nameSpace() const;
    bool isInitFinished() const { return m_initFinished; }
    // The start-up also filled the device caches and chose the microphone.
    bool isStartUpDone() const { return m_startUpDone; }
    std::string getEngineVersion() const;
    static std::string getVersion();
    static std::string buildDate();
    // Hands the user text to the engine once it is up; returns at once.
    void setMediaUser(const std::string &user);
    bool isUserIdSet() const { return m_userIdSet; }

    // Wait for the engine; enumerate again only when empty or stale. Empty
    // when the helper goes away meanwhile.
    std::vector<VqDeviceInfo> getCameraList();
    std::vector<VqDeviceInfo> getMicList();
    std::vector<VqDeviceInfo> getSoundList();
    std::vector<VqDeviceInfo> cachedCameraList() const;
    std::vector<VqDeviceInfo> cachedMicList() const;
    std::vector<VqDeviceInfo> cachedSoundList() const;
    void setCameraChanged();
    void setMicChanged();
    void setSoundChanged();
    VqDeviceInfo getDefaultMic();
    VqDeviceInfo getDefaultSound();
    void setDefaultDevice(const VqDeviceInfo &device);
    // The unlock pair of a camera model that needs one (first and second stay
    // 0 otherwise).
    bool getCameraencrypt(const std::string &uniqueId, int &first, int &second) const;
    bool getCameraencrypt(int cameraIndex, int &first, int &second);

    // Select in the engine the device whose id is then stored as current.
    int setMicDevice(unsigned index, bool force, const std::string &deviceId);
    bool isMicSet() const { return m_micSetOk; }
    std::string currentMicId() const;
    VqDeviceInfo currentMic() const;
    int startPlayout(unsigned index, bool force, const std::string &deviceId);
    bool isSoundSet() const { return m_soundSetOk; }
    std::string currentSoundId() const;

    // Open a side of the sound system ("-1" or empty: the default endpoint);
    // run on the audio worker. 0 or a negative AudioEndpoints::Result.
    int initMicDevice(const std::string &deviceId);
    int initSoundDevice(const std::string &deviceId);
    // Run on the audio worker and wait for it; 0 / false without an endpoint.
    int getSysMicVolume();
    int getSysSoundVolume();
    bool getMicMute();
    bool soundMute();
    // Posted to the audio worker.
    void setSysMicVolume(int volume);
    void setSysSoundVolume(int volume);
    void postSystemMicMute(bool mute);
    // The bodies that run on the audio worker.
    void setSystemMicMute(bool mute);
    bool getSoundMute();
    void setSoundMute(bool mute);

    // Outside sound into the engine's mixer, in pieces the engine takes, up
    // to the first it refuses; 0 or that refusal (VqMediaSdk::putPcmToMix).
    int putPcmToMix(int a, int b, const unsigned char *data, int length);
    void setPcmVolume(int volume);
    void setExternalAudioInput(bool external);

    // The media servers, their speed test and the media-id pool. The facade
    // starts the first fetch.
    VqMediaServers &servers() { return *m_servers; }
    // The profile to play a room's stream with, from the template: the
    // stream's size, ids, bitrates, rate, content, media type (unless the
    // template's is custom) and sound codec, and local ids from the pool.
    // Waits up to waitMs for the pool to hold some; false when none came or
    // the helper goes away meanwhile.
    bool makePlayProfile(const Stream &stream, const VqMediaProfile &profile, int waitMs, VqMediaProfile &play);

    // As the signalling SDK's listener: media ids fill the pool; a login
    // empties it and asks for ids, a logout empties it; a connected login
    // names the engine's user.
    void onMediaIds(const std::list<unsigned> &ids) override;
    void onLogin() override;
    void onLogout() override;
    void onLoginConnect() override;

    void setNetworkConnected(bool connected) { m_networkConnected = connected; }
    bool isNetworkConnected() const { return m_networkConnected; }

private:
    enum class Selection { First, Change, Same };
    struct AudioSide
    {
        std::unique_ptr<AudioEndpoint> endpoint;
        bool session = false;
        std::thread::id thread;
        std::string deviceId;
    };

    void log(int line, const char *function, const std::string &text) const;
    void runEngine();
    void startAudio();
    // False when the helper goes away first.
    bool waitForInit();
    template<typename Enumerate>
    std::vector<VqDeviceInfo> deviceList(std::vector<VqDeviceInfo> &cache, bool &stale, Enumerate enumerate);
    // True with the list; false when the engine's count failed.
    bool enumerateMics(std::vector<VqDeviceInfo> &list);
    bool enumerateSounds(std::vector<VqDeviceInfo> &list);
    void enumerateCameras(std::vector<VqDeviceInfo> &list);
    // The default endpoint's id of that flow, console role first.
    bool defaultEndpointId(AudioFlow flow, std::string &id);
    int openSide(AudioSide &side, AudioFlow flow, const std::string &deviceId);
    void ensureSide(AudioSide &side, bool capture);
    template<typename F> auto onAudioWorker(F task, decltype(task()) fallback) -> decltype(task());
    template<typename F> void postToAudioWorker(F task);
    void unmuteMic();
    void unmuteSound();

    AveEngine &m_engine;
    AveObserver &m_sink;
    AudioEndpoints &m_audio;
    const std::vector<AveCameraUnlock> m_cameraUnlocks;

    mutable std::mutex m_lock; // guards the fields down to m_engineThread
    std::condition_variable m_changed;
    bool m_stopping = false;
    bool m_initStarted = false;
    std::string m_nameSpace = "zorvi";
    std::string m_engineVersion;
    std::string m_currentMicId;
    std::string m_currentSoundId;
    VqDeviceInfo m_currentMic;
    std::vector<VqDeviceInfo> m_micList;
    std::vector<VqDeviceInfo> m_soundList;
    std::vector<VqDeviceInfo> m_cameraList;
    bool m_micStale = false;
    bool m_soundStale = false;
    bool m_cameraStale = false;
    bool m_externalAudioInput = false;
    std::thread m_engineThread;
    std::vector<std::thread> m_userThreads;

    std::atomic<bool> m_initFinished {false};
    std::atomic<bool> m_startUpDone {false};
    std::atomic<bool> m_userIdSet {false};
    std::atomic<bool> m_networkConnected {true};
    std::atomic<bool> m_micSetOk {true};
    std::atomic<bool> m_soundSetOk {true};

    std::unique_ptr<VqMediaServers> m_servers;

    // Touched only on the audio worker.
    AudioSide m_capture;
    AudioSide m_render;
    // Last: its worker runs tasks that use everything above.
    ThreadPool m_audioWorker {1};
};

template<typename F> inline void VqMediaHelper::postToAudioWorker(F task)
{
    try {
        m_audioWorker.post(std::move(task));
    } catch (const std::exception &error) {
        log(__LINE__, __func__, error.what());
    }
}

template<typename F> inline auto VqMediaHelper::onAudioWorker(F task, decltype(task()) fallback) -> decltype(task())
{
    try {
        return m_audioWorker.commit(std::move(task)).get();
    } catch (const std::exception &error) {
        log(__LINE__, __func__, error.what());
        return fallback;
    }
}

} // namespace zorvi
