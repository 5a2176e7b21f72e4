#pragma once

#include "fileplayoutcontrol.h"
#include "growingpause.h"
#include "namecontroller.h"
#include "rtcengine.h"
#include "videoenginebase.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QList>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class AgoraDeviceManager;
class CommandAdapterAgora;
class CommandSubject;
class HandlerName;
class LessonRecorder;
class nyReply;
class QTimer;
class SessionInfo;
struct SessionData;
class TavroHttp;

// One device change the engine reported, waiting to be acted on.
struct DeviceStateEvent
{
    QString deviceId;
    int deviceType = 0; // 0 playout, 1 recording, 3 capture
    int deviceState = 0; // 1 available; 2 and 8 gone
    bool handled = false;
};

// The lesson's audio and video over the RTC engine, and the lesson's
// channel at the signalling service: the mapping id and the tokens from the
// admin platform, the signalling login and channel, the RTC channel, the
// engine's events as signals, the name exchange, the pictures of both sides
// in their camera windows, device hot-plug and the local recording's start.
// One per process, made at the program's edge.
class AgoraController : public VideoEngineBase,
                        private RtcEngineEventHandler,
                        private RtcVideoFrameObserver,
                        private RtcAudioFrameObserver,
                        public NameController,
                        public FilePlayoutControl
{
    Q_OBJECT
public:
    // Uids from here on belong to the service's own members (recorders and
    // the like), never to the peer.
    static constexpr quint32 kUidCutoff = 4284967296u;

    struct Collaborators
    {
        // Makes the engine once, in init; null: none could be made.
        std::function<std::unique_ptr<RtcEngine>()> createEngine;
        QByteArray appId; // the vendor application id; never logged
        CommandSubject *subject = nullptr; // carries the signalling adapter
        SessionInfo *session = nullptr;
        AgoraDeviceManager *devices = nullptr;
        LessonRecorder *recorder = nullptr;
        TavroHttp *http = nullptr; // taken over; null: one of its own
        int deviceSettleMs = 2000; // how long a device change settles before it is acted on
        // Fresh tokens (for a renewal, a login or a join refused for its
        // token, or after a token request failed) are asked for at once the
        // first time after a login or a join the services took; each further
        // time after a pause, the first delay, then twice the one before, up
        // to the longest.
        int tokenRetryFirstDelayMs = 1000;
        int tokenRetryMaxDelayMs = 8000;
        int requestTimeoutMs = 5000; // each admin platform request's time limit
        // A lesson's entry asks again for its uid mapping and its first
        // tokens, at the pace above, while less than this has passed since
        // it began; a failure after that fails the entry.
        int entryRetryLimitMs = 30000;
    };
    using Factory = std::function<std::unique_ptr<AgoraController>()>;

    // The program installs how the one controller is made.
    static void setFactory(Factory factory);
    // Made, and initialised, by the first call.
    static AgoraController *instance();
    static void releaseInstance();
    static bool hasInstance();

    explicit AgoraController(Collaborators collaborators, QObject *parent = nullptr);
    ~AgoraController() override;

    void init() override;
    void setMirror(bool on) override;
    void setRemoteMirror(bool on) override;
    void startPreview() override;
    void stopPreview() override;
    void setVideoWidgets(QWidget *local, QWidget *remote) override;
    RtcEngine *rtcEngine() const override { return m_engine.get(); }
    void setCaremaPixel(int width, int height) override;
    void enableVideo(bool on) override;

    // FilePlayoutControl
    void startFilePlayout(const QByteArray &filePath) override;
    void stopFilePlayout() override;

    // NameController
    void setRemoteName(const QString &nameAndGender) override;
    void sendLocalName() override;

    // Packs a planar YUV 4:2:0 picture into buffer as tight planes (w*h bytes
    // of Y, then (w/2)*(h/2) of U and of V). False, leaving buffer empty, for
    // a missing plane, a size outside 1..8192 or a stride shorter than its
    // row.
    static bool packYuv420(const RtcVideoFrame &frame, QByteArray &buffer);

    quint32 ownUid() const { return m_ownUid; }
    quint32 remoteUid() const { return m_remoteUid; }
    quint32 mappingId() const { return m_mappingId; }
    VideoPlayWidget *localView() const { return m_localView; }
    VideoPlayWidget *remoteView() const { return m_remoteView; }
    QString remoteNickName() const { return m_remoteNickName; }
    int remoteGender() const { return m_remoteGender; }
    int pendingDeviceEvents() const;
    LessonRecorder *recorder() const { return m_collaborators.recorder; }

public slots:
    void login() override;
    void logout() override;
    void joinRoom() override;
    void leaveRoom() override;
    void startAll() override;
    void startSpeedTest(bool isContinuous) override;
    void stopSpeedTest() override;

    void slotKicked();
    void slotLoginSuccess();
    void slotSignalJoinChannelSuccess();
    void slotUserIn();
    void slotSelfDisconnect();
    void slotLoginTokenRefused(int ecode);
    void onGetUIDFinished(bool isSuccess, int errCode, const QString &errString, const QJsonDocument &response);
    void onGetTokenFinished(bool isSuccess, int errCode, const QString &errString, const QJsonDocument &response);

    void slotPlayLocalVideo(const QByteArray &arrayStr, int width, int height, int trueWidth);
    void slotPlayRemoteVideo(const QByteArray &arrayStr, int width, int height, int trueWidth);
    void slotShowRemote();
    void slotShowVideoLocal(bool bShow);
    void slotShowVideoRemote(bool bShow);
    void slotDeviceStateChanged();
    void slotDeviceStateChangedTimeout();
    void onVideoStreamResult();

signals:
    void sigShowRemote();
    void sigDeviceSateChanged();

private:
    CommandAdapterAgora *adapter() const;
    // The room's record; null before a room was entered.
    const SessionData *sessionRecord() const;
    void getAgoraMapping();
    void createSignalingToken();
    // Tokens for a renewal or for a login or join refused for its token, at
    // the pace of refusals and failures since the last join or login; why
    // says what failed before, for the log.
    void requestFreshTokens(const QString &why = QString());
    // Nothing waits for tokens once the lesson is left and no login wants one.
    bool tokensWanted() const { return m_started || m_reloginWanted; }
    // The log's words for a request to the admin platform that failed;
    // errCode -1: it was answered with something unusable.
    static QString requestFailure(const QString &what, int errCode, const QString &errString);
    // A token request failed (reason: the join's failure text, why: the
    // log's): the entry's first one is made again within the entry's time, a
    // later one paced.
    void tokenRequestFailed(const QString &reason, const QString &why);
    // The entry's mapping or first token request failed: asked again after
    // the next pause while the entry has time left (a warning: the entry
    // goes on), else the join fails with failure (an error).
    void entryRequestFailed(const QString &failure, const QString &why);
    // The next token request, or the entry's next request, after pauseMs;
    // why, when given, is what failed before.
    void askAgainAfter(const QString &what, int pauseMs, const QString &why = QString());
    // A request whose answer nobody waits for any more: it neither answers
    // nor fails later.
    void dropRequest(QPointer<nyReply> &reply);
    void dropTokenRequest();
    // The services took a login or a join: fresh tokens are asked for at once
    // again.
    void onLoginOrJoinAccepted();
    // A reply to requestFreshTokens: the signalling login's next token, a
    // login or join that waited for it, else the engine's renewal.
    void useRenewedTokens();
    void onJoinTokenRefused(); // GUI thread
    void setParameters(const QByteArray &json);
    // The view for a window, made as the first picture or the peer's arrival would.
    VideoPlayWidget *makeView(QWidget *window, bool local);
    void dropView(QPointer<VideoPlayWidget> &view);
    void setRemoteViewState(int state); // any thread: runs on the GUI thread
    void handleDeviceEvent(const DeviceStateEvent &event);

    // RtcEngineEventHandler, on engine threads.
    void onJoinChannelSuccess(const char *channel, uint32_t uid, int elapsedMs) override;
    void onRejoinChannelSuccess(const char *channel, uint32_t uid, int elapsedMs) override;
    void onLeaveChannel(const RtcStats &stats) override;
    void onUserJoined(uint32_t uid, int elapsedMs) override;
    void onUserOffline(uint32_t uid, int reason) override;
    void onLastmileQuality(int quality) override;
    void onNetworkQuality(uint32_t uid, int txQuality, int rxQuality) override;
    void onRtcStats(const RtcStats &stats) override;
    void onAudioVolumeIndication(const RtcAudioVolumeInfo *speakers, unsigned speakerCount, int totalVolume) override;
    void onRequestToken() override;
    void onTokenPrivilegeWillExpire(const char *token) override;
    void onError(int code, const char *message) override;
    void onConnectionInterrupted() override;
    void onConnectionLost() override;
    void onConnectionBanned() override;
    void onConnectionStateChanged(int state, int reason) override;
    void onFirstLocalVideoFrame(int width, int height, int elapsedMs) override;
    void onFirstRemoteVideoDecoded(uint32_t uid, int width, int height, int elapsedMs) override;
    void onFirstRemoteVideoFrame(uint32_t uid, int width, int height, int elapsedMs) override;
    void onFirstLocalAudioFrame(int elapsedMs) override;
    void onFirstRemoteAudioFrame(uint32_t uid, int elapsedMs) override;
    void onVideoSizeChanged(uint32_t uid, int width, int height, int rotation) override;
    void onVideoStopped() override;
    void onCameraReady() override;
    void onCameraFocusAreaChanged(int x, int y, int width, int height) override;
    void onCameraExposureAreaChanged(int x, int y, int width, int height) override;
    void onLocalPublishFallbackToAudioOnly(bool isFallbackOrRecover) override;
    void onRemoteSubscribeFallbackToAudioOnly(uint32_t uid, bool isFallbackOrRecover) override;
    void onAudioDeviceStateChanged(const char *deviceId, int deviceType, int deviceState) override;
    void onVideoDeviceStateChanged(const char *deviceId, int deviceType, int deviceState) override;
    void addDeviceEvent(const char *deviceId, int deviceType, int deviceState);

    // Frame observers, on engine threads.
    bool onCaptureVideoFrame(RtcVideoFrame &frame) override;
    bool onRenderVideoFrame(uint32_t uid, RtcVideoFrame &frame) override;
    bool onRecordAudioFrame(RtcAudioFrame &) override { return true; }
    bool onPlaybackAudioFrame(RtcAudioFrame &) override { return true; }
    bool onMixedAudioFrame(RtcAudioFrame &) override { return true; }
    bool onPlaybackAudioFrameBeforeMixing(uint32_t, RtcAudioFrame &) override { return true; }

    Collaborators m_collaborators;
    std::unique_ptr<RtcEngine> m_engine;
    std::atomic<quint32> m_ownUid {0};
    std::atomic<quint32> m_remoteUid {0};
    bool m_recording = false;
    TavroHttp *m_http = nullptr; // a child
    bool m_localVisible = true;
    bool m_remoteVisible = true;
    QString m_remoteNickName;
    std::unique_ptr<HandlerName> m_nameHandler;
    quint32 m_mappingId = 0;
    QString m_signalingToken;
    QString m_rtcToken;
    // What a lesson's entry waits for before its signalling login.
    enum class EntryStep { None, Mapping, FirstTokens };
    EntryStep m_entryStep = EntryStep::None;
    QDeadlineTimer m_entryDeadline; // until when the entry asks again
    QPointer<nyReply> m_mappingReply; // the running mapping request
    QPointer<nyReply> m_tokenReply; // the running token request
    bool m_reloginWanted = false; // a signalling login refused for its token waits for fresh ones
    bool m_rejoinWanted = false; // so does an RTC join
    QTimer *m_tokenRetryTimer = nullptr; // a child
    GrowingPause m_tokenPause;
    int m_remoteGender = 0;
    QByteArray m_localFrame; // capture thread only
    QByteArray m_remoteFrame; // render thread only
    RtcParameters *m_parameters = nullptr; // the engine's
    bool m_videoEnabled = true;
    mutable std::mutex m_deviceEventsMutex;
    QList<DeviceStateEvent> m_deviceEvents;
};
