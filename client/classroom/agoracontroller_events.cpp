// The engine's events, on its threads: the ones the lesson hangs on become
// signals, the rest are logged.
#include "agoracontroller.h"

#include "commandadapteragora.h"
#include "commandobserver.h"
#include "log/tavrolog.h"
#include "videoplaywidget.h"

#include <QMetaObject>

namespace {

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8 ? utf8 : "");
}

} // namespace

void AgoraController::onJoinChannelSuccess(const char *channel, uint32_t uid, int elapsedMs)
{
    Q_UNUSED(channel)
    Q_UNUSED(elapsedMs)
    TLOG_INFO(QStringLiteral("onJoinChannelSuccess"));
    m_ownUid = uid;
    setOwnUidText(QString::number(uid));
    emit sigStartAllResult(true, QString());
    QMetaObject::invokeMethod(this, &AgoraController::onLoginOrJoinAccepted, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, &AgoraController::onVideoStreamResult, Qt::QueuedConnection);
}

void AgoraController::onRejoinChannelSuccess(const char *channel, uint32_t uid, int elapsedMs)
{
    Q_UNUSED(channel)
    Q_UNUSED(elapsedMs)
    m_ownUid = uid;
    setOwnUidText(QString::number(uid));
    // The peer's last picture from before the loss is no picture of now: its
    // tile waits until the channel names the peer again and pictures come
    // (a peer that ended the class meanwhile never comes back).
    m_remoteUid = 0;
    setRemoteViewState(VideoPlayWidget::NoVideo);
    QMetaObject::invokeMethod(this, &AgoraController::onLoginOrJoinAccepted, Qt::QueuedConnection);
}

void AgoraController::onLeaveChannel(const RtcStats &stats)
{
    Q_UNUSED(stats)
    TLOG_INFO(QStringLiteral("leave channel success"));
}

void AgoraController::setRemoteViewState(int state)
{
    QMetaObject::invokeMethod(
        this,
        [this, state] {
            if (m_remoteView)
                m_remoteView->setVideoState(state);
        },
        Qt::QueuedConnection);
}

void AgoraController::onUserJoined(uint32_t uid, int elapsedMs)
{
    Q_UNUSED(elapsedMs)
    TLOG_INFO(QStringLiteral("onUserJoined:%1").arg(uid));
    if (uid >= kUidCutoff)
        return;
    m_remoteUid = uid;
    setRemoteUidText(QString::number(uid));
    if (m_engine) {
        RtcVideoCanvas canvas;
        canvas.renderMode = 1;
        canvas.uid = uid;
        m_engine->setupRemoteVideo(canvas);
    }
    if (CommandAdapterAgora *signalling = adapter()) {
        signalling->sendCommand(ModuleName, 1, QString());
        signalling->sendCommand(ModuleVideo, m_mirror ? 0 : 1, QString());
    }
    setRemoteViewState(VideoPlayWidget::NoVideo);
    emit sigShowRemote();
    emit sigPeerPresence(true);
}

void AgoraController::onUserOffline(uint32_t uid, int reason)
{
    Q_UNUSED(reason)
    TLOG_INFO(QStringLiteral("onUserOffline:%1").arg(uid));
    if (uid >= kUidCutoff)
        return;
    m_remoteUid = 0;
    setRemoteViewState(VideoPlayWidget::NoVideo);
    emit signalUserOut();
    emit sigPeerPresence(false);
}

void AgoraController::onLastmileQuality(int quality)
{
    TLOG_INFO(QStringLiteral("onLastmileQuality:%1").arg(quality));
    emit sigNetworkQuality(quality);
}

void AgoraController::onNetworkQuality(uint32_t uid, int txQuality, int rxQuality)
{
    const auto notable = [](int quality) {
        return quality == 0 || quality >= 3;
    };
    if (notable(txQuality) || notable(rxQuality))
        TLOG_INFO(
            QStringLiteral("network quality:%1,txQuality:%2,rxQuality:%3").arg(uid).arg(txQuality).arg(rxQuality));
    if (uid == 0 || uid == m_ownUid)
        emit sigNetworkQuality(qMax(txQuality, rxQuality));
}

void AgoraController::onRtcStats(const RtcStats &stats)
{
    emit sigNetworkState(int(stats.txKBitRate), int(stats.rxKBitRate),
                         int(qMax(stats.txPacketLossRate, stats.rxPacketLossRate)), stats.lastmileDelay);
}

void AgoraController::onAudioVolumeIndication(const RtcAudioVolumeInfo *speakers, unsigned speakerCount,
                                              int totalVolume)
{
    Q_UNUSED(speakers)
    Q_UNUSED(speakerCount)
    emit signalAudioVolume(totalVolume);
}

void AgoraController::onRequestToken()
{
    // Runs on the GUI thread, where the service client lives.
    QMetaObject::invokeMethod(
        this, [this] { requestFreshTokens(); }, Qt::QueuedConnection);
}

void AgoraController::onTokenPrivilegeWillExpire(const char *token)
{
    Q_UNUSED(token)
    onRequestToken();
}

void AgoraController::onError(int code, const char *message)
{
    TLOG_ERROR(QStringLiteral("AgoraController: code:%1, msg:%2").arg(code).arg(text(message)));
}

void AgoraController::onConnectionInterrupted()
{
    TLOG_INFO(QStringLiteral("onConnectionInterrupted"));
}

void AgoraController::onConnectionLost()
{
    TLOG_WARN(QStringLiteral("connect agora lost!"));
}

void AgoraController::onConnectionBanned()
{
    TLOG_WARN(QStringLiteral("connect agora banned!"));
}

void AgoraController::onConnectionStateChanged(int state, int reason)
{
    TLOG_WARN(QStringLiteral("onConnectionStateChanged:%1, %2").arg(state).arg(reason));
    if (state == RtcConnectionFailed && reason == RtcReasonInvalidToken)
        QMetaObject::invokeMethod(this, &AgoraController::onJoinTokenRefused, Qt::QueuedConnection);
}

void AgoraController::onFirstLocalVideoFrame(int width, int height, int elapsedMs)
{
    TLOG_INFO(
        QStringLiteral("onFirstLocalVideoFrame width:%1,height:%2,elapsed:%3").arg(width).arg(height).arg(elapsedMs));
}

void AgoraController::onFirstRemoteVideoDecoded(uint32_t uid, int width, int height, int elapsedMs)
{
    TLOG_INFO(QStringLiteral("onFirstRemoteVideoDecoded uid:%1,width:%2,height:%3,elapsed:%4")
                  .arg(uid)
                  .arg(width)
                  .arg(height)
                  .arg(elapsedMs));
}

void AgoraController::onFirstRemoteVideoFrame(uint32_t uid, int width, int height, int elapsedMs)
{
    TLOG_INFO(QStringLiteral("onFirstRemoteVideoFrame uid:%1,width:%2,height:%3,elapsed:%4")
                  .arg(uid)
                  .arg(width)
                  .arg(height)
                  .arg(elapsedMs));
}

void AgoraController::onFirstLocalAudioFrame(int elapsedMs)
{
    Q_UNUSED(elapsedMs)
    TLOG_INFO(QStringLiteral("onFirstLocalAudioFrame"));
}

void AgoraController::onFirstRemoteAudioFrame(uint32_t uid, int elapsedMs)
{
    Q_UNUSED(elapsedMs)
    TLOG_INFO(QStringLiteral("onFirstRemoteAudioFrame:%1").arg(uid));
}

void AgoraController::onVideoSizeChanged(uint32_t uid, int width, int height, int rotation)
{
    TLOG_INFO(QStringLiteral("onVideoSizeChanged uid:%1,width:%2,height:%3,rotation:%4")
                  .arg(uid)
                  .arg(width)
                  .arg(height)
                  .arg(rotation));
}

void AgoraController::onVideoStopped()
{
    TLOG_INFO(QStringLiteral("onVideoStopped"));
}

void AgoraController::onCameraReady()
{
    TLOG_INFO(QStringLiteral("onCameraReady"));
}

void AgoraController::onCameraFocusAreaChanged(int x, int y, int width, int height)
{
    TLOG_INFO(
        QStringLiteral("onCameraFocusAreaChanged:x %1,y %2,width %3,height%4").arg(x).arg(y).arg(width).arg(height));
}

void AgoraController::onCameraExposureAreaChanged(int x, int y, int width, int height)
{
    TLOG_INFO(
        QStringLiteral("onCameraExposureAreaChanged:x %1,y %2,width %3,height%4").arg(x).arg(y).arg(width).arg(height));
}

void AgoraController::onLocalPublishFallbackToAudioOnly(bool isFallbackOrRecover)
{
    TLOG_INFO(isFallbackOrRecover ? QStringLiteral("onLocalPublishFallbackToAudioOnly recover")
                                  : QStringLiteral("onLocalPublishFallbackToAudioOnly not recover"));
}

void AgoraController::onRemoteSubscribeFallbackToAudioOnly(uint32_t uid, bool isFallbackOrRecover)
{
    TLOG_INFO((isFallbackOrRecover ? QStringLiteral("onRemoteSubscribeFallbackToAudioOnly recover:%1")
                                   : QStringLiteral("onRemoteSubscribeFallbackToAudioOnly not recover:%1"))
                  .arg(uid));
}

void AgoraController::onAudioDeviceStateChanged(const char *deviceId, int deviceType, int deviceState)
{
    addDeviceEvent(deviceId, deviceType, deviceState);
}

void AgoraController::onVideoDeviceStateChanged(const char *deviceId, int deviceType, int deviceState)
{
    addDeviceEvent(deviceId, deviceType, deviceState);
}
