// The media side: preview, the local camera switch, mirroring, the frames of
// both sides into their camera windows, the speaker test by file playout,
// device hot-plug and the local recording's start.
#include "agoracontroller.h"

#include "agoradevicemanager.h"
#include "commandadapteragora.h"
#include "commandobserver.h"
#include "i420layout.h"
#include "lessonrecorder.h"
#include "log/tavrolog.h"
#include "session/apppaths.h"
#include "session/sessioninfo.h"
#include "videomovablewidget.h"
#include "videoplaywidget.h"

#include <QDateTime>
#include <QDebug>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QScreen>
#include <QTimer>

#include <cstring>

namespace {

constexpr int kMaxSide = 8192;

const QLatin1String kSoundflower("Soundflower");

} // namespace

bool AgoraController::packYuv420(const RtcVideoFrame &frame, QByteArray &buffer)
{
    const int w = frame.width;
    const int h = frame.height;
    const I420Layout layout(w, h);
    const int cw = layout.chromaWidth;
    const int ch = layout.chromaHeight;
    if (!frame.yBuffer || !frame.uBuffer || !frame.vBuffer || w < 1 || h < 1 || w > kMaxSide || h > kMaxSide
        || frame.yStride < w || frame.uStride < cw || frame.vStride < cw) {
        buffer.clear();
        return false;
    }
    const int lumaBytes = int(layout.lumaBytes());
    const int chromaBytes = int(layout.chromaBytes());
    const int size = int(layout.totalBytes());
    // Reuse the buffer unless a frame handed out earlier still shares it.
    if (buffer.isDetached())
        buffer.resize(size);
    else
        buffer = QByteArray(size, Qt::Uninitialized);
    char *out = buffer.data();
    if (frame.yStride == w && frame.uStride == cw && frame.vStride == cw) {
        // Planes back to back, as the engine hands received pictures: one copy.
        if (frame.uBuffer == frame.yBuffer + lumaBytes && frame.vBuffer == frame.uBuffer + chromaBytes) {
            std::memcpy(out, frame.yBuffer, size_t(size));
            return true;
        }
        std::memcpy(out, frame.yBuffer, size_t(lumaBytes));
        std::memcpy(out + lumaBytes, frame.uBuffer, size_t(chromaBytes));
        std::memcpy(out + lumaBytes + chromaBytes, frame.vBuffer, size_t(chromaBytes));
        return true;
    }
    const auto copyRows = [&out](const uint8_t *plane, int stride, int rowBytes, int rows) {
        for (int row = 0; row < rows; ++row, out += rowBytes)
            std::memcpy(out, plane + qint64(row) * stride, size_t(rowBytes));
    };
    copyRows(frame.yBuffer, frame.yStride, w, h);
    copyRows(frame.uBuffer, frame.uStride, cw, ch);
    copyRows(frame.vBuffer, frame.vStride, cw, ch);
    return true;
}

void AgoraController::startPreview()
{
    qDebug() << "startPreview";
    TLOG_INFO(QStringLiteral("startPreview"));
    if (!m_engine)
        return;
    m_engine->enableVideo();
    enableVideo(true);
    RtcMediaEngine *media = nullptr;
    if (rtcQueryInterface(*m_engine, RtcInterfaceId::MediaEngine, &media) == RtcOk && media) {
        media->registerAudioFrameObserver(this);
        media->registerVideoFrameObserver(this);
    }
    m_engine->setupLocalVideo(RtcVideoCanvas {nullptr, 1, 0});
    m_engine->startPreview();
    if (media)
        media->release();
}

void AgoraController::stopPreview()
{
    qDebug() << "stopPreview";
    TLOG_INFO(QStringLiteral("stopPreview"));
    if (!m_engine)
        return;
    m_engine->setupLocalVideo(RtcVideoCanvas {nullptr, 1, 0});
    m_engine->disableVideo();
    m_engine->stopPreview();
}

void AgoraController::enableVideo(bool on)
{
    TLOG_INFO(on ? QStringLiteral("enableVideo true") : QStringLiteral("enableVideo false"));
    if (!m_parameters || on == m_videoEnabled)
        return;
    m_videoEnabled = on;
    TLOG_INFO(QStringLiteral("enableLocalVideo func"));
    const QString value = on ? QStringLiteral("true") : QStringLiteral("false");
    setParameters(QStringLiteral(R"({"rtc.video.capture":%1,"che.video.local.capture":%1,)"
                                 R"("che.video.local.render":%1,"che.video.local.send":%1})")
                      .arg(value)
                      .toLatin1());
}

void AgoraController::setCaremaPixel(int width, int height)
{
    TLOG_INFO(QStringLiteral("video width:%1, video height:%2").arg(width).arg(height));
    if (!m_engine)
        return;
    RtcVideoEncoderConfiguration configuration;
    configuration.width = width;
    configuration.height = height;
    configuration.frameRate = 15;
    configuration.bitrate = 0;
    configuration.minBitrate = -1;
    configuration.orientationMode = 0;
    const int result = m_engine->setVideoEncoderConfiguration(configuration);
    if (result != RtcOk)
        TLOG_WARN(QStringLiteral("setVideoEncoderConfiguration failed: %1").arg(result));
}

void AgoraController::setMirror(bool on)
{
    if (CommandAdapterAgora *signalling = adapter())
        signalling->sendCommand(ModuleVideo, on ? 0 : 1, QString());
    m_mirror = on;
    if (m_localView)
        m_localView->setMirrored(on);
}

void AgoraController::setRemoteMirror(bool on)
{
    m_remoteMirror = on;
    if (m_remoteView)
        m_remoteView->setMirrored(on);
}

bool AgoraController::onCaptureVideoFrame(RtcVideoFrame &frame)
{
    if (!packYuv420(frame, m_localFrame)) {
        TLOG_ERROR(QStringLiteral("video data error"));
        return true;
    }
    emit sigPreviewYuvDataLocal(m_localFrame, frame.width, frame.height, frame.width);
    return true;
}

bool AgoraController::onRenderVideoFrame(uint32_t uid, RtcVideoFrame &frame)
{
    if (uid >= kUidCutoff)
        return true;
    const quint32 shown = m_remoteUid;
    if (uid != shown) {
        TLOG_INFO(QStringLiteral("onRenderVideoFrame uid:%1").arg(uid));
        if (shown != 0)
            return true;
    }
    if (shown == 0) {
        m_remoteUid = uid;
        setRemoteUidText(QString::number(uid));
    }
    if (!packYuv420(frame, m_remoteFrame)) {
        TLOG_ERROR(QStringLiteral("video data error"));
        return true;
    }
    emit sigPreviewYuvDataRemote(m_remoteFrame, frame.width, frame.height, frame.width);
    return true;
}

VideoPlayWidget *AgoraController::makeView(QWidget *window, bool local)
{
    auto *view = new VideoPlayWidget(window);
    if (local) {
        const SessionData *session = sessionRecord();
        view->setPortrait(true, session ? session->gender : 0);
        view->setUserName(session ? session->nickName : QString());
        view->setVideoVisible(m_localVisible);
        view->setMirrored(m_mirror);
    } else {
        view->setPortrait(false, m_remoteGender);
        view->setUserName(m_remoteNickName);
        view->setVideoVisible(m_remoteVisible);
        view->setMirrored(m_remoteMirror);
    }
    // A layout left by an earlier view takes the new one beside the old,
    // which is hidden and on its way out.
    auto *layout = qobject_cast<QHBoxLayout *>(window->layout());
    if (!layout && !window->layout()) {
        layout = new QHBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    if (layout)
        layout->addWidget(view);
    view->show();
    return view;
}

void AgoraController::dropView(QPointer<VideoPlayWidget> &view)
{
    if (!view)
        return;
    view->hide();
    view->deleteLater();
    view = nullptr;
}

void AgoraController::slotPlayLocalVideo(const QByteArray &arrayStr, int width, int height, int trueWidth)
{
    if (!m_localWindow)
        return;
    emit sigShowLocalCarema();
    if (m_localView)
        m_localView->setVideoState(VideoPlayWidget::Playing);
    else
        m_localView = makeView(m_localWindow, true);
    m_localView->setFrameSize(width, height, trueWidth);
    m_localView->setFrameData(arrayStr);
}

void AgoraController::slotPlayRemoteVideo(const QByteArray &arrayStr, int width, int height, int trueWidth)
{
    if (!m_remoteWindow)
        return;
    emit sigShowRemoteCarema();
    if (m_remoteView) {
        m_remoteView->setVideoState(VideoPlayWidget::Playing);
    } else {
        m_remoteView = makeView(m_remoteWindow, false);
        emit sigRaiseLock();
    }
    m_remoteView->setFrameSize(width, height, trueWidth);
    m_remoteView->setFrameData(arrayStr);
}

void AgoraController::slotShowRemote()
{
    if (!m_remoteWindow)
        return;
    if (!m_remoteView) {
        m_remoteView = makeView(m_remoteWindow, false);
        emit sigRaiseLock();
        m_remoteView->setVideoState(VideoPlayWidget::NoVideo);
    }
    emit sigShowRemoteCarema();
}

void AgoraController::setVideoWidgets(QWidget *local, QWidget *remote)
{
    m_localWindow = local;
    m_remoteWindow = remote;
    m_localVisible = true;
    m_remoteVisible = true;
    if (!local)
        m_localView = nullptr;
    if (!remote)
        m_remoteView = nullptr;
    if (auto *box = qobject_cast<VideoMovableWidget *>(local)) {
        connect(box, &VideoMovableWidget::sigShowVideo, this, &AgoraController::slotShowVideoLocal,
                Qt::UniqueConnection);
        box->setCameraSwitch([this](bool on) { enableVideo(on); });
    }
    if (auto *box = qobject_cast<VideoMovableWidget *>(remote))
        connect(box, &VideoMovableWidget::sigShowVideo, this, &AgoraController::slotShowVideoRemote,
                Qt::UniqueConnection);
    if (!local)
        return;
    // A view of this window from before gives way to the new one.
    if (m_localView && m_localView->parentWidget() == local)
        dropView(m_localView);
    m_localView = makeView(local, true);
    m_localView->setVideoState(VideoPlayWidget::NoVideo);
    emit sigShowLocalCarema();
}

void AgoraController::slotShowVideoLocal(bool bShow)
{
    qDebug() << "slotShowVideoLocal" << bShow;
    m_localVisible = bShow;
    if (m_localView)
        m_localView->setVideoVisible(bShow);
}

void AgoraController::slotShowVideoRemote(bool bShow)
{
    qDebug() << "slotShowVideoRemote" << bShow;
    m_remoteVisible = bShow;
    if (m_remoteView)
        m_remoteView->setVideoVisible(bShow);
}

void AgoraController::startFilePlayout(const QByteArray &filePath)
{
    if (!m_parameters)
        return;
    QByteArray converted(1024, '\0');
    if (m_parameters->convertPath(filePath.constData(), converted.data(), size_t(converted.size())) != RtcOk)
        return;
    // Written by a JSON writer: a path with quotes or backslashes stays one text.
    const QJsonObject playout {{QStringLiteral("filePath"), QString::fromUtf8(converted.constData())},
                               {QStringLiteral("loopback"), true},
                               {QStringLiteral("replace"), false},
                               {QStringLiteral("cycle"), -1}};
    const QByteArray text = QJsonDocument(QJsonObject {{QStringLiteral("che.audio.start_file_as_playout"), playout}})
                                .toJson(QJsonDocument::Compact);
    if (size_t(text.size()) > kRtcMaxParameterLength) {
        TLOG_ERROR(QStringLiteral("file playout not started: its parameter text would be %1 bytes, more than %2")
                       .arg(text.size())
                       .arg(kRtcMaxParameterLength));
        return;
    }
    setParameters(text);
}

void AgoraController::stopFilePlayout()
{
    setParameters(R"({"che.audio.stop_file_as_playout":true})");
}

void AgoraController::addDeviceEvent(const char *deviceId, int deviceType, int deviceState)
{
    const QString id = QString::fromUtf8(deviceId ? deviceId : "");
    TLOG_INFO(QStringLiteral("deviceId:%1, deviceType:%2, deviceState:%3").arg(id).arg(deviceType).arg(deviceState));
    {
        std::lock_guard<std::mutex> lock(m_deviceEventsMutex);
        m_deviceEvents.append(DeviceStateEvent {id, deviceType, deviceState});
    }
    emit sigDeviceSateChanged();
}

int AgoraController::pendingDeviceEvents() const
{
    std::lock_guard<std::mutex> lock(m_deviceEventsMutex);
    return m_deviceEvents.size();
}

void AgoraController::slotDeviceStateChanged()
{
    QTimer::singleShot(m_collaborators.deviceSettleMs, this, &AgoraController::slotDeviceStateChangedTimeout);
}

void AgoraController::slotDeviceStateChangedTimeout()
{
    DeviceStateEvent event;
    {
        std::lock_guard<std::mutex> lock(m_deviceEventsMutex);
        if (m_deviceEvents.isEmpty())
            return;
        // Handled in arrival order, one per expiry; a handled one is not kept.
        event = m_deviceEvents.takeFirst();
    }
    handleDeviceEvent(event);
}

void AgoraController::handleDeviceEvent(const DeviceStateEvent &event)
{
    AgoraDeviceManager *devices = m_collaborators.devices;
    if (!devices)
        return;
    const bool available = event.deviceState == RtcDeviceActive;
    const bool gone = event.deviceState == RtcDeviceDisabled || event.deviceState == RtcDeviceUnplugged;
    // The first device of a sound kind whose name lacks "Soundflower" becomes current.
    const auto pickSound = [](int count, const std::function<void(int, QString &, QString &)> &byIndex,
                              const std::function<bool(const QString &)> &select) {
        for (int i = 0; i < count; ++i) {
            QString name;
            QString id;
            byIndex(i, name, id);
            if (!name.contains(kSoundflower, Qt::CaseSensitive)) {
                select(id);
                return;
            }
        }
    };
    switch (event.deviceType) {
    case RtcAudioPlayoutDevice:
        if (available) {
            devices->SetCurrentAudioOutput(event.deviceId);
        } else if (!gone || event.deviceId == devices->GetCurrentAudioOutputID()) {
            pickSound(
                devices->GetAudioOutputCount(),
                [devices](int i, QString &name, QString &id) { devices->GetAudioOutputByIndex(i, name, id); },
                [devices](const QString &id) { return devices->SetCurrentAudioOutput(id); });
        }
        break;
    case RtcAudioRecordingDevice:
        if (available) {
            devices->SetCurrentAudioInput(event.deviceId);
        } else if (!gone || event.deviceId == devices->GetCurrentAudioInputID()) {
            pickSound(
                devices->GetAudioInputCount(),
                [devices](int i, QString &name, QString &id) { devices->GetAudioInputByIndex(i, name, id); },
                [devices](const QString &id) { return devices->SetCurrentAudioInput(id); });
        }
        break;
    case RtcVideoCaptureDevice:
        if (available) {
            devices->SetCurrentVideo(event.deviceId);
        } else if ((!gone || event.deviceId == devices->GetCurrentVideoID()) && devices->GetVideoCount() > 0) {
            QString name;
            QString id;
            devices->GetVideoByIndex(0, name, id);
            devices->SetCurrentVideo(id);
        }
        break;
    default:
        break;
    }
}

void AgoraController::onVideoStreamResult()
{
    if (m_recording)
        return;
    const SessionData *session = sessionRecord();
    if (!session || !session->isRecordLocalApplication) {
        TLOG_INFO(QStringLiteral(
            "videoProfile.isRecordLocalApplication is set false, recording and streaming is not started."));
        return;
    }
    LessonRecorder *recorder = m_collaborators.recorder;
    AgoraDeviceManager *devices = m_collaborators.devices;
    if (m_ownerWindow && recorder) {
        QWidget *owner = m_ownerWindow;
        const QPoint topLeft = owner->mapToGlobal(QPoint(0, 0));
        const int screen = qMax(0, QGuiApplication::screens().indexOf(owner->screen()));
        recorder->config(session->roomId, videoDir(), screen, topLeft.x(), topLeft.y(), owner->width(), owner->height(),
                         1280, 720, 10, devices ? devices->GetCurrentAudioInputID() : QString(),
                         devices ? devices->GetCurrentAudioOutputID() : QString());
        TLOG_DEBUG(QStringLiteral("startPublish: videoProfile.isRecordLocalApplication is on, record window:")
                   + m_recordWindow);
    }
    const QString fileName = QStringLiteral("%1@%2.flv")
                                 .arg(QString(session->roomId).replace(QLatin1Char('|'), QLatin1Char('_')),
                                      QDateTime::currentDateTime().toString(QStringLiteral("yyyy_MM_dd_hh_mm_ss")));
    if (recorder)
        recorder->startRecord();
    TLOG_DEBUG(QStringLiteral("Start recording on local:") + fileName);
    m_recording = true;
}
