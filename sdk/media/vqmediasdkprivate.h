#pragma once

#include "avetracecallback.h"
#include "mediastatistics.h"
#include "recordswitch.h"
#include "util/backgroundwork.h"
#include "util/threadpool.h"
#include "util/timer.h"
#include "v3/listener/roomwaitreceipt.h"
#include "vqavelistener.h"
#include "vqcamerathread.h"
#include "vqhotlistener.h"
#include "vqmediacallback.h"
#include "vqmedialog.h"
#include "vqmediaservers.h"
#include "vqstreamthreads.h"

#include "vqmediasdk/connectlistener.h"
#include "vqmediasdk/receiptlistener.h"
#include "vqmediasdk/rpclistener.h"
#include "vqmediasdk/stream.h"
#include "vqmediasdk/streamlistener.h"
#include "vqmediasdk/userlistener.h"
#include "vqmediasdk/vqdeviceinfo.h"
#include "vqmediasdk/vqmediaprofile.h"

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zorvi {

class DiagnosticsLog;
class MediaSignalling;
class VqMediaBridge;
class VqMediaHelper;
class VqMediaListener;
class VqMediaMonitors;
struct SdkConfig;

// What the media facade works with; the product hands in the process's own,
// tests their fakes. All must outlive the facade.
struct VqMediaSdkParts
{
    MediaSignalling &signalling;
    VqMediaHelper &helper;
    VqMediaBridge &bridge;
    VqMediaLog &mediaLog;
    DiagnosticsLog &log;
    VqMediaMonitors &monitors;
    VqStreamThreads &threads;
    const SdkConfig &config;
};

// Everything behind the exported media facade: the tables of publications,
// plays and previews, the host's listeners, the running streams' statistics,
// and the one worker on which the facade's work runs in call order. It hears
// the stream threads, the engine, the media log, the signalling SDK and the
// machine's monitors, and tells the host.
//
// Locks: the listener lock is recursive (a listener may add listeners from
// inside an event); every other is a plain mutex. Where two are held: publish
// before listener, publish before own-stream, play before listener. The
// room-stream lock is never held while the play lock is taken: a play
// announced again waits, holding the play lock, for its publisher's check,
// which takes the room-stream lock. No lock is held while a stream thread is
// waited for.
// Stream threads are deleted on the worker only, after they ended.
class VqMediaSdkPrivate : public VqMediaCallback,
                          public StreamListener,
                          public UserListener,
                          public VqAveListener,
                          public VqMediaLogListener,
                          public RpcListener,
                          public VqHotListener,
                          public VqNetworkListener,
                          public ConnectListener,
                          public MediaServersEvents
{
public:
    explicit VqMediaSdkPrivate(const VqMediaSdkParts &parts);
    // Stops the timers and the worker first, then every thread.
    ~VqMediaSdkPrivate() override;
    VqMediaSdkPrivate(const VqMediaSdkPrivate &) = delete;
    VqMediaSdkPrivate &operator=(const VqMediaSdkPrivate &) = delete;

    // ---- set-up and listeners ----
    void initSdk(const std::string &nameSpace);
    void addMediaListener(VqMediaListener *listener);
    void removeMediaListener(VqMediaListener *listener);
    bool isNetworkConnected() const { return m_networkConnected; }
    void setCustomRecordeUrl(const std::string &url);

    // ---- devices and device tests ----
    void changeCamera(const std::string &mediaId, const VqDeviceInfo &device);
    void changeMic(const VqDeviceInfo &device);
    void changeSound(const VqDeviceInfo &device);
    bool startMicTest(const VqDeviceInfo &device);
    void stopMicTest();
    bool isStartedMicTest() const { return m_micTestHandle != -1; }
    bool startSoundTest(const VqDeviceInfo &device, const std::string &audioFile);
    void stopSoundTest();
    bool isStartedSoundTest() const { return m_soundTestHandle != -1; }

    // ---- previews ----
    std::string startLocaleCamera(const VqMediaProfile &profile);
    void stopLocaleCamera(const std::string &previewId);

    // ---- publications ----
    bool isCanPublish();
    std::string getMediaId();
    std::string startPublish(const VqMediaProfile &profile);
    void stopPublish(const std::string &mediaId);
    bool isPublishing(const std::string &id);
    bool isVideoSend(const std::string &mediaId);
    void reconfigPublishVideo(const std::string &mediaId, const VqMediaProfile &profile);
    void setYuvData(const std::string &mediaId, unsigned char *data, int width, int height);
    Stream getStreamInfo(const std::string &streamId);
    std::string getPublishRtmp(const std::string &mediaId);
    void getPublishRtmpAddr(std::string &server, std::string &stream, const std::string &mediaId);
    void setSendAudio(const std::string &mediaId, bool send);
    void setSendVideo(const std::string &mediaId, bool send);
    void setMicMute(const std::string &mediaId, bool mute, bool system);
    void setPcmCapture(const std::string &mediaId, bool external);
    void setPublishCaputrueSound(const std::string &mediaId, bool capture);

    // ---- plays ----
    void startPlay(const std::string &streamId, const VqMediaProfile &profile);
    void stopPlay(const std::string &streamId);
    void stopAllPlay();
    bool isStopAll() const { return m_stopAll; }
    bool isStopAllFinished();
    bool isPlaying(const std::string &streamId);
    bool isPlayingByUserId(const std::string &userId);
    void enablePlaySound(const std::string &streamId, bool enable);

    // ---- relays and recording ----
    void startRtmp(const std::string &streamId, const std::string &extraJson);
    void updateRtmp(const std::string &streamId, const std::string &extraJson);
    void stopRtmp(const std::string &streamId);
    void startRecorde(const std::string &mediaId);
    void stopRecorde(const std::string &mediaId);

    // ---- the stream threads' reports ----
    void yuvData(const std::string &id, unsigned char *data, int length, int width, int height) override;
    void mediaSuccess(const std::string &id) override;
    void mediaFailed(const std::string &id, const std::string &message, int code) override;
    void mediaDisconnect(const std::string &id) override;
    void mediaConnect(const std::string &id) override;
    void mediaInfo(const std::string &id, const std::string &text) override;
    void mediaError(const std::string &id, const std::string &text) override;
    void mediaReconnect(const std::string &id, const std::string &text) override;
    void mediaPlayQuit(const std::string &id) override;
    void mediaStatus(const std::string &id, int packets, int lossPercent, int kbps, int connected) override;
    void mediaRemoteVolumeLevel(const std::string &id, int level) override;
    void mediaFrameSize(const std::string &id, int width, int height, int fps) override;

    // ---- the media log ----
    void log(int level, const std::string &file, int line, const std::string &function,
             const std::string &text) override;

    // ---- the engine ----
    void OnAveLocalPcm(unsigned char *data, int length, int sampleRate, int channels) override;
    void OnAveRemotePcm(unsigned char *data, int length, int sampleRate, int channels) override;
    void OnAveBandwidth(int upload, int download) override;
    void OnAveAlarm(int level, int type, const std::string &text) override;
    void OnAveEchoStats(int handle, int erl, int erle, int rerl, int anlp) override;
    void OnAveMicLevel(int level) override;
    void AudioDeviceError(int code) override;
    // Installs the engine's trace sink once.
    void setSdkLog();
    void traceLine(int level, const std::string &text);

    // ---- the room ----
    void onStreamCreated(const Stream &stream) override;
    void onStreamDestroyed(const Stream &stream) override;
    void onStreamList(const std::list<Stream> &streams) override;
    void onUserOut(const User &user) override;
    void onUserDisconnect(const User &user) override;
    void onLogout() override;
    void onSessionOff() override;
    // A moved publisher asks its players to reconnect.
    void onRpcReceive(const Rpc &rpc) override;

    // ---- devices (on the device monitor's short threads) ----
    void updateAudioStatus(bool added, const std::string &deviceId) override;
    void updateCameraStatus(bool added, const std::string &devicePath) override;
    void defaultDeviceChanged(int event) override;

    // ---- the network ----
    void networkDisconnect() override;
    void networkConnect() override;

    // ---- the media servers ----
    void mediaSpeedFinished(int loss, int rtt) override;
    void serversRefreshed() override;

    // ---- statistics (the timers' tasks) ----
    void sampleSecond();
    void writeReport();

private:
    // The room's answer to the announcement of one publication.
    // Lives until the object goes, so it may wait for the room: an
    // announcement made while the room is being joined again is answered
    // by the stream's publish after the join.
    class AnnounceReceipt : public RoomWaitReceipt
    {
    public:
        AnnounceReceipt(VqMediaSdkPrivate &owner, const std::string &mediaId)
            : m_owner(owner)
            , m_mediaId(mediaId)
        { }
        void onSuccess() override { m_owner.announced(m_mediaId, true, std::string()); }
        void onError(const std::string &message) override { m_owner.announced(m_mediaId, false, message); }
        void onError() override { m_owner.announced(m_mediaId, false, std::string()); }

    private:
        VqMediaSdkPrivate &m_owner;
        const std::string m_mediaId;
    };
    class TraceSink : public AveTraceCallback
    {
    public:
        explicit TraceSink(VqMediaSdkPrivate &owner)
            : m_owner(owner)
        { }
        void OnAveTrace(int level, const char *text, int length) override;

    private:
        VqMediaSdkPrivate &m_owner;
    };
    struct Announcement
    {
        std::unique_ptr<AnnounceReceipt> receipt;
        Stream stream;
        bool withdrawn = false; // stopped before the room answered
    };

    void logLine(int line, const char *function, const std::string &text);
    // Runs on the worker; a refusal goes to the host (API calls) or is
    // dropped (the engine's and the threads' events).
    template<typename F> void post(F &&task);
    template<typename F> void postQuietly(F &&task);
    template<typename F> void broadcast(F &&event);
    template<typename F> void onPublishThread(const std::string &mediaId, F &&call);

    bool waitForMediaIds(const char *function);
    void startUp();
    void stopPublishTask(const std::string &mediaId);
    void stopPlayTask(const std::string &streamId);
    void stopAllTask();
    void playTask(const std::string &streamId, const VqMediaProfile &profile);
    bool confirmPlay(const std::string &streamId, const Stream &stream);
    // By value: the receipt that passes the id is put away meanwhile.
    void announced(std::string mediaId, bool ok, const std::string &message);
    void leaveAnnounced(const std::string &id);
    void reapThreads();
    void reconnectAll();
    void closeMicTest();
    void closeSoundTest();
    void silentMicTask();
    void frozenLevelTask();
    void resetSoundTask();
    // The room's plays that carry sound, under the plays' lock.
    void forEachSoundPlay(const std::function<void(VqPlayStream &)> &call);
    void resetMicTask();
    // Our own publishes that carry sound, under the publishes' lock.
    void forEachSoundPublish(const std::function<void(VqPublishStream &)> &call);
    void recordSwitch(const std::string &mediaId, int types, const char *label);
    void logPlayUsers(int line, const char *function);
    std::vector<std::string> playsOfUser(const std::string &userId);
    void forgetPlayOfStream(const std::string &streamId);
    void checkDisconnected(const std::string &streamId);
    void dropDisconnectTimers(const std::string &streamId);
    void dropAllDisconnectTimers();
    void withdrawAllPublishes();
    void stopAllPreviews();
    template<typename F> void switchCameras(const std::vector<std::string> &mediaIds, F &&cameraFor);

    MediaSignalling &m_signalling;
    VqMediaHelper &m_helper;
    VqMediaBridge &m_bridge;
    VqMediaLog &m_mediaLog;
    DiagnosticsLog &m_log;
    VqMediaMonitors &m_monitors;
    VqStreamThreads &m_threads;
    const SdkConfig &m_config;

    std::recursive_mutex m_listenerLock; // guards m_listeners
    std::list<VqMediaListener *> m_listeners;

    std::mutex m_publishLock; // guards m_publishes
    std::map<std::string, std::unique_ptr<VqPublishStream>> m_publishes;
    std::mutex m_announceLock; // guards m_announcements
    std::map<std::string, Announcement> m_announcements;
    std::mutex m_startListLock; // guards m_startList
    std::list<std::string> m_startList;
    std::mutex m_playLock; // guards m_plays
    std::map<std::string, std::unique_ptr<VqPlayStream>> m_plays;
    std::mutex m_playUserLock; // guards m_playIdSm
    std::multimap<std::string, std::string> m_playIdSm;
    std::mutex m_roomStreamLock; // guards m_roomStreams
    std::map<std::string, Stream> m_roomStreams;
    std::mutex m_ownStreamLock; // guards m_ownStreams
    std::map<std::string, Stream> m_ownStreams;
    std::mutex m_cameraLock; // guards m_cameras
    std::map<std::string, std::unique_ptr<VqCameraThread>> m_cameras;
    std::mutex m_announcedListLock; // guards m_announcedList
    std::list<Stream> m_announcedList;
    // Stream id -> the timer started when its publisher lost the connection.
    std::mutex m_timerLock; // guards m_disconnectTimers; held alone
    std::map<std::string, std::unique_ptr<Timer>> m_disconnectTimers;
    // Threads that ended on their own, deleted on the worker.
    std::mutex m_endedLock; // guards m_ended and m_spentReceipts
    std::vector<std::unique_ptr<VqThread>> m_ended;
    // Answered receipts; the signalling SDK may still be inside one.
    std::vector<std::unique_ptr<AnnounceReceipt>> m_spentReceipts;

    MediaStatistics m_statistics;
    RecordSwitch m_recordSwitch;
    TraceSink m_traceSink {*this};
    std::atomic<bool> m_traceSet {false};

    std::mutex m_valuesLock; // guards the texts below
    std::string m_currentSoundId;
    std::string m_audioMediaId;
    std::string m_customRecordUrl;
    std::string m_lostMicId; // a microphone in use that was removed
    std::atomic<bool> m_micLost {false};

    std::atomic<bool> m_networkConnected {true};
    std::atomic<bool> m_micMuted {false};
    std::atomic<bool> m_stopAll {true};
    std::atomic<bool> m_raiseVolumeAllowed {true};
    std::atomic<int> m_micTestHandle {-1};
    std::atomic<int> m_soundTestHandle {-1};
    std::mutex m_testLock; // the device tests, one at a time
    VqDeviceInfo m_micTestDevice;
    VqDeviceInfo m_soundTestDevice;

    // The engine's thread only.
    int m_silenceCount = 0;
    int m_lastLevel = 0;
    int m_sameLevelCount = 0;
    bool m_micResetDone = false;
    bool m_soundResetDone = false;

    // Last: they run tasks that use everything above, and go first.
    BackgroundWork m_work;
    Timer m_sampleTimer;
    Timer m_reportTimer;
    ThreadPool m_api {1};
};

template<typename F> void VqMediaSdkPrivate::post(F &&task)
{
    m_api.post(std::forward<F>(task));
}

// The worker refuses only while the object goes away; nothing is logged then,
// since a log line would come back here.
template<typename F> void VqMediaSdkPrivate::postQuietly(F &&task)
{
    try {
        m_api.post(std::forward<F>(task));
    } catch (const std::exception &) { }
}

template<typename F> void VqMediaSdkPrivate::broadcast(F &&event)
{
    std::lock_guard<std::recursive_mutex> guard(m_listenerLock);
    for (VqMediaListener *listener : m_listeners) {
        if (listener)
            event(*listener);
    }
}

} // namespace zorvi
