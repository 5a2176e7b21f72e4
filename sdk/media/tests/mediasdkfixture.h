/*
 * Runs the media facade against fakes, so a test can act as the engine, the signalling server and
 * the monitors, then compare what each recorder wrote. The fixture's constructor brings the helper
 * up and clears the engine's calls; the test may then change config, and makeSdk builds the facade
 * from the members. From there the test hands in media ids and room streams, answers announcements
 * through the fake signalling and reads the events. Since sdk is null until makeSdk has run,
 * drainWorker must come after it. The fake signalling guards its lists with a mutex and lets it go
 * before calling out.
 */
#pragma once

// The media facade's private object over the fake engine, a test's helper,
// signalling and monitors, stream-thread doubles and shortened timers.
#include "eventrecorder.h"
#include "fakeaudioendpoints.h"
#include "fakeaveengine.h"
#include "mediasignalling.h"
#include "pollwait.h"
#include "sdkconfig.h"
#include "sdkdoubles.h"
#include "streamthreaddoubles.h"
#include "vqhotlistener.h"
#include "vqmediabridge.h"
#include "vqmediahelper.h"
#include "vqmedialog.h"
#include "vqmediamonitors.h"
#include "vqmediasdkprivate.h"

#include "vqmediasdk/medialistener.h"
#include "vqmediasdk/receiptlistener.h"
#include "vqmediasdk/rpclistener.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sdktest {

// Records "result <id> <0|1> <message> <code>", "destroy <id>", "create <id>",
// "all", "device error <code>", "alarm <level> <type> <text>", "sdk log <text>",
// "speed <loss> <rtt>", "log <media log line>", "local pcm <length>",
// "remote pcm <length>".
class RecordingMediaListener : public zorvi::VqMediaListener, public EventRecorder
{
public:
    void onStreamCreate(const std::string &id, const zorvi::Stream &) override { record("create " + id); }
    void onStreamDestory(const std::string &id) override { record("destroy " + id); }
    // An empty message leaves two spaces: id "s1", success, no message and code 0 give "result s1
    // 1  0".
    void onStreamResult(const std::string &id, bool ok, const std::string &message, int code) override
    {
        // Called before the line is written, so the hook acts while the facade is still inside its
        // report, and a test waiting for the line knows the hook has finished.
        if (onResult)
            onResult();
        record("result " + id + " " + (ok ? "1" : "0") + " " + message + " " + std::to_string(code));
    }
    void onStreamAll() override { record("all"); }
    void audioDeviceError(int code) override { record("device error " + std::to_string(code)); }
    // The buffer is neither read nor kept, so it need not outlive the call; the length is what a
    // test can compare.
    void mediaLocalPcm(unsigned char *, int length, int, int) override
    {
        record("local pcm " + std::to_string(length));
    }
    void mediaRemotePcm(unsigned char *, int length, int, int) override
    {
        record("remote pcm " + std::to_string(length));
    }
    void mediaAlarmLog(int level, int type, const std::string &text) override
    {
        record("alarm " + std::to_string(level) + " " + std::to_string(type) + " " + text);
    }
    void mediaSdkLog(int, const std::string &text) override { record("sdk log " + text); }
    void mediaLog(int, const std::string &, int, const std::string &, const std::string &text) override
    {
        record("log " + text);
    }
    void mediaSpeedFinished(int loss, int rtt) override
    {
        record("speed " + std::to_string(loss) + " " + std::to_string(rtt));
    }

    // Runs first in onStreamResult.
    std::function<void()> onResult;
};

// The signalling SDK as the facade sees it: announcements wait for the test
// to answer them (or are answered at once), everything else is recorded as
// "<call> <arguments>".
class FakeSignalling : public zorvi::MediaSignalling, public EventRecorder
{
public:
    // The stream, user and connect listeners are noted but their pointers are not kept, so this
    // fake can't call them back. RPC listeners are kept, for deliverRpc.
    void addStreamListener(zorvi::StreamListener *) override { record("add stream listener"); }
    void removeStreamListener(zorvi::StreamListener *) override { record("remove stream listener"); }
    void addUserListener(zorvi::UserListener *) override { record("add user listener"); }
    void removeUserListener(zorvi::UserListener *) override { record("remove user listener"); }
    void addConnectListener(zorvi::ConnectListener *) override { record("add connect listener"); }
    void removeConnectListener(zorvi::ConnectListener *) override { record("remove connect listener"); }
    void addRpcListener(zorvi::RpcListener *listener) override
    {
        record("add rpc listener");
        // Locked after the line is recorded, so "add rpc listener" can be seen a moment before
        // deliverRpc would reach the listener.
        std::lock_guard<std::mutex> guard(m_lock);
        m_rpcListeners.push_back(listener);
    }
    void removeRpcListener(zorvi::RpcListener *listener) override
    {
        record("remove rpc listener");
        std::lock_guard<std::mutex> guard(m_lock);
        // Drops each entry equal to the pointer, so one removal undoes a double registration; an
        // unknown pointer changes nothing.
        m_rpcListeners.erase(std::remove(m_rpcListeners.begin(), m_rpcListeners.end(), listener), m_rpcListeners.end());
    }
    // A remote call to every registered listener, as the RPC manager hands it on.
    void deliverRpc(const zorvi::Rpc &rpc)
    {
        // The listeners are called from a copy with the lock released, so one that adds or removes
        // a listener inside onRpcReceive doesn't lock the mutex twice. A listener removed after
        // the copy was taken still gets this call and must stay alive until it returns.
        std::vector<zorvi::RpcListener *> listeners;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            listeners = m_rpcListeners;
        }
        for (zorvi::RpcListener *listener : listeners)
            listener->onRpcReceive(rpc);
    }

    void publishOwnStream(const zorvi::Stream &stream, zorvi::ReceiptListener *receipt) override
    {
        {
            // The receipt is queued before the line is recorded, so a test that has seen "announce
            // ..." can call answer straight away and find it.
            std::lock_guard<std::mutex> guard(m_lock);
            m_pending.push_back({stream.getStreamId(), receipt});
        }
        record("announce " + stream.getStreamId() + " by " + stream.userId());
        // In this mode the receipt's onSuccess runs inside publishOwnStream, before the caller
        // gets control back.
        if (answerAtOnce)
            answer(stream.getStreamId(), true);
    }
    void stopPublishStream(const zorvi::Stream &stream, zorvi::ReceiptListener *) override
    {
        // The queue is left alone, so an announcement that still waits can be answered after its
        // stream was withdrawn.
        record("withdraw " + stream.getStreamId());
    }
    zorvi::User getSelfUser() override
    {
        // A fixed identity: the own user is "me", while roomStream uses "u1" unless told
        // otherwise, so own and remote streams differ by user.
        zorvi::User self;
        self.setUserId("me");
        return self;
    }
    void startRtmp(const std::string &id, const std::string &extra) override { record("rtmp " + id + " " + extra); }
    void updateRtmp(const std::string &id, const std::string &extra) override
    {
        record("rtmp update " + id + " " + extra);
    }
    void stopRtmp(const std::string &id) override { record("rtmp stop " + id); }
    void sendBroadcastRpc(const std::string &message, int64_t type, int delay) override
    {
        record("rpc " + message + " " + std::to_string(type) + " " + std::to_string(delay));
    }
    void setNetworkIsConnected(bool connected) override { record(std::string("network ") + (connected ? "1" : "0")); }
    bool isUdp() override { return udp; }
    void reconnectTcp() override { record("reconnect tcp"); }

    // Answers the announcement of that stream id; false when none waits.
    bool answer(const std::string &streamId, bool ok, const std::string &message = "")
    {
        zorvi::ReceiptListener *receipt = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Takes the oldest match and stops there. Two announcements of one id therefore need
            // two calls to answer, served in the order they came in.
            for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
                if (it->first == streamId) {
                    receipt = it->second;
                    m_pending.erase(it);
                    break;
                }
            }
        }
        // The lock is already released here, so a receipt may publish or withdraw a stream from
        // its callback without blocking on this object.
        if (!receipt)
            return false;
        if (ok)
            receipt->onSuccess();
        else
            receipt->onError(message);
        return true;
    }

    // Atomic, as the test may switch it while another thread is announcing a stream.
    std::atomic<bool> answerAtOnce {false};
    std::atomic<bool> udp {false};

private:
    std::mutex m_lock;
    // Waiting announcements as stream id and receipt, oldest first. The receipts are not owned and
    // must live until they are answered.
    std::vector<std::pair<std::string, zorvi::ReceiptListener *>> m_pending;
    std::vector<zorvi::RpcListener *> m_rpcListeners;
};

// Keeps the listeners it is given, so a test can raise a hot-plug or network event by calling them
// itself.
class FakeMonitors : public zorvi::VqMediaMonitors
{
public:
    void setHotListener(zorvi::VqHotListener *listener) override { hot = listener; }
    void setNetworkListener(zorvi::VqNetworkListener *listener) override { network = listener; }
    bool probeNetworkConnected() override { return connected; }

    // Null until a listener is set; a test must check or wait for that before calling through it.
    std::atomic<zorvi::VqHotListener *> hot {nullptr};
    std::atomic<zorvi::VqNetworkListener *> network {nullptr};
    // The answer to each probe. Not atomic, unlike the two pointers, so set it before another
    // thread can ask.
    bool connected = true;
};

// Records the media log's lines of one source file.
class MediaLogLines : public zorvi::VqMediaLogListener, public EventRecorder
{
public:
    // Keeps the text and drops the other arguments; no filtering takes place here.
    void log(int, const std::string &, int, const std::string &, const std::string &text) override { record(text); }
};

// Owns the facade and what it is built from. The parts are declared before sdk, so they exist for
// as long as it does.
class MediaSdkFixture
{
public:
    MediaSdkFixture()
    {
        // These waits reach the facade in makeSdk, not here, so a test can still change them after
        // construction.
        config.mediaIdWaitMs = 2000;
        config.mediaIdPollMs = 10;
        config.mediaSampleMs = 10;
        config.mediaReportMs = 60000;
        config.mediaStartUpSettleMs = 10;
        config.recordRetryPauseMs = 20;
        config.recordTimeoutSec = 5;
        // The devices are in place before the helper exists, so its start-up can't find an empty
        // list of microphones or speakers.
        engine.setMicrophones({{"mic-1", "Mic One"}});
        engine.setSpeakers({{"spk-1", "Speaker One"}});
        helper = std::make_unique<zorvi::VqMediaHelper>(engine, bridge, audio);
        // No speed test reaches a server.
        helper->servers().setSpeedSocketOpener([] { return -1; });
        helper->initSdk("zorvi");
        // Start-up can outlast initSdk, so the calls are cleared after this wait; otherwise late
        // start-up calls could mix with those the test checks.
        waitFor([this] { return helper->isStartUpDone(); });
        engine.clearCalls();
    }
    ~MediaSdkFixture()
    {
        // The facade was given *helper, so it has to go before the helper does.
        sdk.reset();
        helper.reset();
    }

    // After the test has changed the configuration.
    void makeSdk()
    {
        // On a second call the new facade is built before the assignment destroys the old one, so
        // for a moment both use the same parts.
        sdk = std::make_unique<zorvi::VqMediaSdkPrivate>(
            zorvi::VqMediaSdkParts {signalling, *helper, bridge, mediaLog, log, monitors, threads, config});
        // Registered once the facade is built, so this listener sees nothing reported during
        // construction.
        sdk->addMediaListener(&listener);
    }
    // Every task posted to the facade's worker so far has run.
    bool drainWorker()
    {
        // stopAllPlay is the marker: isStopAll turns true once the worker has got to it. Draining
        // therefore also stops the plays, so don't call it while a test still needs one. It
        // returns false if the wait runs out.
        sdk->stopAllPlay();
        return waitFor([this] { return sdk->isStopAll(); });
    }
    // Two (aid, vid) pairs per call.
    void giveIds(std::list<unsigned> ids) { helper->onMediaIds(ids); }
    // The room announces a member's stream.
    zorvi::Stream roomStream(int aid, int vid, int videoType = 3, const std::string &user = "u1")
    {
        // Builds the stream info as JSON text: aid 5 and vid 6 with the default type give
        // {"aid":5,"vid":6,"video_type":3}.
        zorvi::Stream stream;
        stream.setUserId(user);
        stream.setStreamInfo(R"({"aid":)" + std::to_string(aid) + R"(,"vid":)" + std::to_string(vid)
                             + R"(,"video_type":)" + std::to_string(videoType) + "}");
        return stream;
    }
    zorvi::VqMediaProfile profile(zorvi::MediaType type = zorvi::MEDIA_AUDIO_VIDEO)
    {
        zorvi::VqMediaProfile made;
        made.setMediaType(type);
        return made;
    }

    zorvi::SdkConfig config;
    FakeAveEngine engine;
    zorvi::VqMediaBridge bridge;
    FakeAudioEndpoints audio;
    std::unique_ptr<zorvi::VqMediaHelper> helper;
    zorvi::VqMediaLog mediaLog;
    FakeDiagnosticsLog log;
    FakeSignalling signalling;
    FakeMonitors monitors;
    ThreadDoubles threads;
    RecordingMediaListener listener;
    // Null until makeSdk.
    std::unique_ptr<zorvi::VqMediaSdkPrivate> sdk;
};

} // namespace sdktest
