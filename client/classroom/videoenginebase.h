#pragma once

#include "videoplaywidget.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <mutex>

class RtcEngine;

// The audio and video engine of a lesson as the classroom, the recording
// room and the lobby's device check see it: starting and leaving a lesson,
// the camera preview, mirroring and the network test, and the signals that
// tell what happens. Operations run on the GUI thread; signals marked
// "engine" in the controller come from its threads and reach GUI-thread
// receivers queued.
class VideoEngineBase : public QObject
{
    Q_OBJECT
public:
    explicit VideoEngineBase(QObject *parent = nullptr);
    // Forgets the views without deleting them: their windows own them.
    ~VideoEngineBase() override;

    virtual void init() { }
    virtual void setOwnerWindow(QWidget *window) { m_ownerWindow = window; }
    virtual void setRecordWindow(const QString &text) { m_recordWindow = text; }
    virtual void setMirror(bool on) { Q_UNUSED(on) }
    virtual bool isMirror() const { return m_mirror; }
    virtual void setRemoteMirror(bool on) { Q_UNUSED(on) }
    virtual bool isRemoteMirror() const { return m_remoteMirror; }
    virtual void startPreview() { }
    virtual void stopPreview() { }
    virtual void setVideoWidgets(QWidget *local, QWidget *remote);
    // The capture size asked of the camera, and the local camera on or off.
    virtual void setCaremaPixel(int width, int height)
    {
        Q_UNUSED(width)
        Q_UNUSED(height)
    }
    virtual void enableVideo(bool on) { Q_UNUSED(on) }
    virtual RtcEngine *rtcEngine() const { return nullptr; }

    QString ownUidText() const;
    QString remoteUidText() const;
    bool isStarted() const { return m_started; }

public slots:
    virtual void login() { }
    virtual void logout() { }
    virtual void joinRoom() { }
    virtual void leaveRoom() { }
    virtual void startAll() { }
    virtual void startSpeedTest(bool isContinuous) { Q_UNUSED(isContinuous) }
    void startSpeedTest() { startSpeedTest(true); }
    virtual void stopSpeedTest() { }

signals:
    void speedTestResult(int lostPercent, int delayMilliseconds);
    void sigNetworkQuality(int quality);
    void signalSessionOff();
    void signalUserIn();
    void signalUserOut();
    void signalLoginSuccess();
    void sigSessionFailed();
    void sigLoginResult(const QString &text);
    void sigVideoStreamResult(int code, const QString &text);
    void sigStartAllResult(bool isSuccess, const QString &errMsg);
    void sigOnDisconnected();
    void sigOnReconnected();
    void sigPreviewYuvDataLocal(const QByteArray &yuv, int width, int height, int trueWidth);
    void sigPreviewYuvDataRemote(const QByteArray &yuv, int width, int height, int trueWidth);
    void sigShowLocalCarema();
    void sigShowRemoteCarema();
    void sigStartRtmpFailed();
    void signalAudioVolume(int volume);
    void sigRaiseLock();
    void sigJoinRoomFailed(const QString &err);
    void sigNetworkState(int txKBitRate, int rxKBitRate, int packetLossRate, int duration);
    // The peer joined the lesson's channel, signalling or media (the media
    // channel also names those already in it on a join), or left it. Any
    // thread.
    void sigPeerPresence(bool here);

protected:
    // The uid texts are written on engine threads and read on the GUI thread.
    void setOwnUidText(const QString &text);
    void setRemoteUidText(const QString &text);

    // Not owned; a window that goes away is forgotten.
    QPointer<QWidget> m_localWindow;
    QPointer<QWidget> m_remoteWindow;
    // Children of their windows.
    QPointer<VideoPlayWidget> m_localView;
    QPointer<VideoPlayWidget> m_remoteView;
    std::atomic<bool> m_mirror {false};
    bool m_remoteMirror = false;
    QString m_recordWindow;
    QPointer<QWidget> m_ownerWindow;
    bool m_started = false;

private:
    mutable std::mutex m_uidTextMutex;
    QString m_ownUidText;
    QString m_remoteUidText;
};
