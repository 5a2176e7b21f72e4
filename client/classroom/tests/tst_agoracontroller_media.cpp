// The RTC engine controller's media side: packing, both sides' pictures in
// their windows, the camera switch, the speaker test by file playout, device
// hot-plug and the local recording's start.
#include "controllerfixture.h"
#include "controllersignals.h"
#include "i420buffer.h"
#include "i420layout.h"
#include "loggedlines.h"
#include "testlog.h"
#include "testpattern.h"
#include "videomovablewidget.h"
#include "videoplaywidget.h"
#include "videorenderopengl.h"

#include <algorithm>

namespace {

struct Planes
{
    std::vector<uint8_t> y, u, v;
};

// Planes whose row r holds r * 7 + column (offset per plane), with padding
// bytes of 0xEE past each row.
Planes drawPlanes(int width, int height, int yStride, int uStride, int vStride)
{
    Planes planes;
    const auto fill = [](std::vector<uint8_t> &plane, int stride, int rowBytes, int rows, int offset) {
        plane.assign(size_t(stride) * size_t(rows), 0xEE);
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < std::min(rowBytes, stride); ++column)
                plane[size_t(row * stride + column)] = uint8_t(row * 7 + column + offset);
    };
    const I420Layout layout(width, height);
    fill(planes.y, yStride, width, height, 0);
    fill(planes.u, uStride, layout.chromaWidth, layout.chromaHeight, 50);
    fill(planes.v, vStride, layout.chromaWidth, layout.chromaHeight, 100);
    return planes;
}

QByteArray tightRows(const std::vector<uint8_t> &plane, int stride, int rowBytes, int rows)
{
    QByteArray out;
    for (int row = 0; row < rows; ++row)
        out.append(reinterpret_cast<const char *>(plane.data()) + row * stride, rowBytes);
    return out;
}

QStringList captureSwitches(const FakeRtcEngine &engine)
{
    QStringList values;
    for (const std::string &text : engine.parameterTexts()) {
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
        if (object.contains("rtc.video.capture")) {
            const QJsonValue value = object["rtc.video.capture"];
            for (const char *key : {"che.video.local.capture", "che.video.local.render", "che.video.local.send"})
                if (object[key] != value)
                    return {"inconsistent"};
            values << (value.toBool() ? "true" : "false");
        }
    }
    return values;
}

} // namespace

class TestAgoraControllerMedia : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void packing_data();
    void packing();
    void capturedFramesReachTheOwnWindow();
    void remoteFramesShowTheFirstPeerOnly();
    void rejoinedChannelKeepsNoOldPicture();
    void oddSizedFramesReachTheRenderer_data();
    void oddSizedFramesReachTheRenderer();
    void cameraSwitch();
    void cameraWindowsDriveTheViews();
    void filePlayout_data();
    void filePlayout();
    void hotPlug_data();
    void hotPlug();
    void deviceChangesSettleOneByOneInOrder();
    void localRecording_data();
    void localRecording();

private:
    // The controller, previewing, shows the peer's first picture in the remote window.
    void showPeerPicture(quint32 uid, QWidget *remote);

    std::unique_ptr<ControllerFixture> m_f;
    std::unique_ptr<ControllerSignals> m_signals;
};

void TestAgoraControllerMedia::initTestCase()
{
    startTestLog();
}

void TestAgoraControllerMedia::init()
{
    m_f = std::make_unique<ControllerFixture>(50);
    m_signals = std::make_unique<ControllerSignals>(m_f->controller.get());
}

void TestAgoraControllerMedia::cleanup()
{
    m_signals.reset();
    m_f.reset();
}

void TestAgoraControllerMedia::packing_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("yStride");
    QTest::addColumn<int>("uStride");
    QTest::addColumn<int>("vStride");
    QTest::addColumn<bool>("packed");
    QTest::newRow("640x480 tight") << 640 << 480 << 640 << 320 << 320 << true;
    QTest::newRow("640x480 padded") << 640 << 480 << 672 << 336 << 336 << true;
    QTest::newRow("padded chroma only") << 640 << 480 << 640 << 336 << 336 << true;
    QTest::newRow("padded luma only") << 640 << 480 << 672 << 320 << 320 << true;
    QTest::newRow("one chroma padded") << 64 << 48 << 64 << 32 << 40 << true;
    QTest::newRow("odd sizes") << 63 << 47 << 64 << 32 << 32 << true;
    QTest::newRow("odd height") << 640 << 361 << 640 << 320 << 320 << true;
    QTest::newRow("odd width, chroma a column short") << 63 << 48 << 64 << 31 << 32 << false;
    QTest::newRow("luma stride short") << 640 << 480 << 639 << 320 << 320 << false;
    QTest::newRow("chroma stride short") << 640 << 480 << 640 << 319 << 320 << false;
    QTest::newRow("no width") << 0 << 480 << 640 << 320 << 320 << false;
    QTest::newRow("too tall") << 2 << 8194 << 2 << 1 << 1 << false;
}

void TestAgoraControllerMedia::packing()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, yStride);
    QFETCH(int, uStride);
    QFETCH(int, vStride);
    QFETCH(bool, packed);
    Planes planes = drawPlanes(qMax(width, 1), qMax(height, 1), qMax(yStride, 1), qMax(uStride, 1), qMax(vStride, 1));
    RtcVideoFrame frame;
    frame.width = width;
    frame.height = height;
    frame.yStride = yStride;
    frame.uStride = uStride;
    frame.vStride = vStride;
    frame.yBuffer = planes.y.data();
    frame.uBuffer = planes.u.data();
    frame.vBuffer = planes.v.data();
    QByteArray buffer("left from the frame before");
    QCOMPARE(AgoraController::packYuv420(frame, buffer), packed);
    if (!packed) {
        QVERIFY(buffer.isEmpty());
        return;
    }
    const I420Layout layout(width, height);
    const QByteArray expected = tightRows(planes.y, yStride, width, height)
        + tightRows(planes.u, uStride, layout.chromaWidth, layout.chromaHeight)
        + tightRows(planes.v, vStride, layout.chromaWidth, layout.chromaHeight);
    QCOMPARE(buffer.size(), layout.totalBytes());
    QVERIFY(buffer == expected);

    // A frame handed on still holds its bytes when the next one is packed.
    const QByteArray handedOn = buffer;
    planes.y[0] = uint8_t(planes.y[0] + 1);
    QVERIFY(AgoraController::packYuv420(frame, buffer));
    QVERIFY(handedOn == expected);
    QCOMPARE(uint8_t(buffer[0]), planes.y[0]);

    // Each missing plane drops the frame.
    for (uint8_t **plane : {&frame.yBuffer, &frame.uBuffer, &frame.vBuffer}) {
        RtcVideoFrame missing = frame;
        missing.yBuffer = plane == &frame.yBuffer ? nullptr : frame.yBuffer;
        missing.uBuffer = plane == &frame.uBuffer ? nullptr : frame.uBuffer;
        missing.vBuffer = plane == &frame.vBuffer ? nullptr : frame.vBuffer;
        QVERIFY(!AgoraController::packYuv420(missing, buffer));
    }
}

void TestAgoraControllerMedia::capturedFramesReachTheOwnWindow()
{
    m_f->controller->init();
    // Before there is a window the picture goes nowhere.
    m_f->controller->startPreview();
    QCOMPARE(m_f->callsNamed("media.registerVideoFrameObserver"),
             QStringList("media.registerVideoFrameObserver observer"));
    QVERIFY(m_f->engine->isPreviewing());
    m_f->engine->raiseCapturedFrame(FakeRtcFrame {64, 48});
    QTRY_COMPARE(m_signals->texts, QStringList("local 64x48 64"));
    QVERIFY(!m_f->controller->localView());

    QWidget local;
    m_f->controller->setVideoWidgets(&local, nullptr);
    QVERIFY(m_f->controller->localView());
    QCOMPARE(m_f->controller->localView()->parentWidget(), &local);
    QCOMPARE(m_f->controller->localView()->videoState(), int(VideoPlayWidget::NoVideo));

    m_signals->texts.clear();
    m_f->engine->raiseCapturedFrame(FakeRtcFrame {64, 48, 80, 40, 40, false, false, false, 3});
    QTRY_COMPARE(m_signals->texts, QStringList({"local 64x48 64", "showLocal"}));
    QCOMPARE(m_f->controller->localView()->videoState(), int(VideoPlayWidget::Playing));
    capture::I420Buffer pattern(64, 48);
    capture::drawTestPattern(pattern, 3);
    const QByteArray expected = QByteArray(reinterpret_cast<const char *>(pattern.dataY()), 64 * 48)
        + QByteArray(reinterpret_cast<const char *>(pattern.dataU()), 32 * 24)
        + QByteArray(reinterpret_cast<const char *>(pattern.dataV()), 32 * 24);
    QVERIFY(m_signals->localFrames.last() == expected);

    m_signals->texts.clear();
    const QStringList lines = loggedLines([&] {
        m_f->engine->raiseCapturedFrame(FakeRtcFrame {64, 48, 0, 0, 0, false, true});
        m_f->engine->waitIdle();
    });
    QVERIFY2(lines.filter("video data error").size() == 1, qPrintable(lines.join('\n')));
    QTest::qWait(50);
    QVERIFY(m_signals->texts.isEmpty());
}

void TestAgoraControllerMedia::showPeerPicture(quint32 uid, QWidget *remote)
{
    m_f->controller->init();
    m_f->controller->startPreview();
    m_f->controller->setVideoWidgets(nullptr, remote);
    m_f->engine->raiseRenderedFrame(uid, FakeRtcFrame {32, 16});
    QTRY_VERIFY(m_f->controller->remoteView());
}

void TestAgoraControllerMedia::remoteFramesShowTheFirstPeerOnly()
{
    QWidget remote;
    showPeerPicture(5, &remote);
    QCOMPARE(m_f->controller->remoteUid(), 5u);
    QCOMPARE(m_signals->texts, QStringList({"remote 32x16 32", "showRemote", "raiseLock"}));

    // Another member's pictures are skipped, each logged.
    m_signals->texts.clear();
    const QStringList lines = loggedLines([&] {
        m_f->engine->raiseRenderedFrame(6, FakeRtcFrame {32, 16});
        m_f->engine->raiseRenderedFrame(6, FakeRtcFrame {32, 16});
        m_f->engine->waitIdle();
    });
    QCOMPARE(lines.filter("onRenderVideoFrame uid:6").size(), 2);
    QTest::qWait(50);
    QVERIFY(m_signals->texts.isEmpty());

    // Once the peer is gone, the next member's pictures are shown.
    m_f->engine->raise([](RtcEngineEventHandler &handler) { handler.onUserOffline(5, 0); });
    QTRY_COMPARE(m_f->controller->remoteView()->videoState(), int(VideoPlayWidget::NoVideo));
    m_f->engine->raiseRenderedFrame(6, FakeRtcFrame {32, 16});
    QTRY_COMPARE(m_signals->startingWith("remote"), QStringList("remote 32x16 32"));
    QCOMPARE(m_f->controller->remoteUid(), 6u);
    QCOMPARE(m_f->controller->remoteView()->videoState(), int(VideoPlayWidget::Playing));
}

void TestAgoraControllerMedia::rejoinedChannelKeepsNoOldPicture()
{
    QWidget remote;
    showPeerPicture(5, &remote);
    QCOMPARE(m_f->controller->remoteView()->videoState(), int(VideoPlayWidget::Playing));

    // Back in the channel after a loss: the peer's tile shows no picture
    // until pictures come again, whoever sends them now.
    m_f->engine->raise([](RtcEngineEventHandler &handler) { handler.onRejoinChannelSuccess("R1001", kMappedUid, 5); });
    QTRY_COMPARE(m_f->controller->remoteView()->videoState(), int(VideoPlayWidget::NoVideo));
    QCOMPARE(m_f->controller->remoteUid(), 0u);
    m_f->engine->raiseRenderedFrame(6, FakeRtcFrame {32, 16});
    QTRY_COMPARE(m_f->controller->remoteView()->videoState(), int(VideoPlayWidget::Playing));
    QCOMPARE(m_f->controller->remoteUid(), 6u);
}

void TestAgoraControllerMedia::oddSizedFramesReachTheRenderer_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("63x47") << 63 << 47;
    QTest::newRow("640x361") << 640 << 361;
    QTest::newRow("64x47") << 64 << 47;
    QTest::newRow("63x48") << 63 << 48;
}

// From the engine's picture of the peer to the bytes the renderer draws next.
void TestAgoraControllerMedia::oddSizedFramesReachTheRenderer()
{
    QFETCH(int, width);
    QFETCH(int, height);
    m_f->controller->init();
    m_f->controller->startPreview();
    QWidget remote;
    m_f->controller->setVideoWidgets(nullptr, &remote);
    m_f->engine->raiseRenderedFrame(5, FakeRtcFrame {width, height, 0, 0, 0, false, false, false, 4});
    QTRY_VERIFY(m_f->controller->remoteView());
    auto *renderer = m_f->controller->remoteView()->findChild<VideoRenderOpenGL *>();
    QVERIFY(renderer);
    QTRY_COMPARE(m_signals->remoteFrames.size(), 1);

    capture::I420Buffer pattern(width, height);
    capture::drawTestPattern(pattern, 4);
    const I420Layout layout(width, height);
    const QByteArray expected = QByteArray(reinterpret_cast<const char *>(pattern.dataY()), int(layout.lumaBytes()))
        + QByteArray(reinterpret_cast<const char *>(pattern.dataU()), int(layout.chromaBytes()))
        + QByteArray(reinterpret_cast<const char *>(pattern.dataV()), int(layout.chromaBytes()));
    QVERIFY(m_signals->remoteFrames.first() == expected);
    QTRY_VERIFY(renderer->heldFrame() == expected);
}

void TestAgoraControllerMedia::cameraSwitch()
{
    m_f->controller->init();
    const size_t before = m_f->engine->parameterTexts().size();
    m_f->controller->enableVideo(true); // video starts enabled: nothing to change
    QCOMPARE(m_f->engine->parameterTexts().size(), before);
    m_f->controller->enableVideo(false);
    m_f->controller->enableVideo(false);
    m_f->controller->enableVideo(true);
    QCOMPARE(captureSwitches(*m_f->engine), QStringList({"false", "true"}));
}

void TestAgoraControllerMedia::cameraWindowsDriveTheViews()
{
    m_f->controller->init();
    QWidget classroom;
    VideoMovableWidget local(&classroom, QRect(0, 0, 1920, 1080));
    local.setOptions(true, false, true, true);
    VideoMovableWidget remote(&classroom, QRect(0, 0, 1920, 1080));
    remote.setOptions(true, true, true, false);
    m_f->controller->setVideoWidgets(&local, &remote);
    QCOMPARE(m_signals->texts, QStringList("showLocal"));
    m_f->controller->slotShowRemote();
    QVERIFY(m_f->controller->remoteView());

    // Hiding the own video switches the camera off; the peer's only hides.
    local.setVideoShown(false);
    remote.setVideoShown(false);
    QCOMPARE(captureSwitches(*m_f->engine), QStringList("false"));
    local.setVideoShown(true);
    QCOMPARE(captureSwitches(*m_f->engine), QStringList({"false", "true"}));

    // Set again for the same windows, the own view is made anew, not doubled.
    m_f->controller->setVideoWidgets(&local, &remote);
    QTRY_COMPARE(local.findChildren<VideoPlayWidget *>().size(), 1);
    // Windows given up are forgotten, their views left to them.
    m_f->controller->setVideoWidgets(nullptr, nullptr);
    QVERIFY(!m_f->controller->localView() && !m_f->controller->remoteView());
    QCOMPARE(remote.findChildren<VideoPlayWidget *>().size(), 1);
}

void TestAgoraControllerMedia::filePlayout_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("played");
    QTest::newRow("plain") << "/tmp/ring.wav" << true;
    QTest::newRow("quotes and backslashes") << R"(/tmp/a "b" \c\.wav)" << true;
    QTest::newRow("non-ASCII") << "/tmp/铃声.wav" << true;
    QTest::newRow("text just fits") << "/tmp/" + QString(412, 'x') << true;
    QTest::newRow("text too long") << "/tmp/" + QString(413, 'x') << false;
}

void TestAgoraControllerMedia::filePlayout()
{
    QFETCH(QString, path);
    QFETCH(bool, played);
    m_f->controller->init();
    const size_t before = m_f->engine->parameterTexts().size();
    // The speaker test reaches the controller through the device manager.
    const QStringList lines = loggedLines([&] { m_f->devices->TestAudioOutput(path, true); });
    const std::vector<std::string> texts = m_f->engine->parameterTexts();
    QCOMPARE(texts.size(), before + (played ? 1 : 0));
    if (!played) {
        QCOMPARE(lines.filter("file playout not started").size(), 1);
        return;
    }
    QVERIFY(texts.back().size() <= kRtcMaxParameterLength);
    const QJsonObject playout = QJsonDocument::fromJson(QByteArray::fromStdString(texts.back()))
                                    .object()["che.audio.start_file_as_playout"]
                                    .toObject();
    QCOMPARE(playout, QJsonObject({{"filePath", path}, {"loopback", true}, {"replace", false}, {"cycle", -1}}));
    m_f->devices->StopAudioOutput(true);
    QCOMPARE(m_f->engine->parameterTexts().back(), std::string(R"({"che.audio.stop_file_as_playout":true})"));
}

void TestAgoraControllerMedia::hotPlug_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("chosen"); // the call that makes a device current; "" for none
    // Speakers: Soundflower (2ch), spk-usb, spk-main (current). Microphones
    // likewise; cameras: cam-usb, cam-main (current).
    QTest::newRow("speaker plugged") << 0 << 1 << "spk-new"
                                     << "audio.setPlaybackDevice spk-new";
    QTest::newRow("current speaker unplugged") << 0 << 8 << "spk-main"
                                               << "audio.setPlaybackDevice spk-usb";
    QTest::newRow("current speaker disabled") << 0 << 2 << "spk-main"
                                              << "audio.setPlaybackDevice spk-usb";
    QTest::newRow("other speaker unplugged") << 0 << 8 << "spk-usb"
                                             << "";
    QTest::newRow("speaker in another state") << 0 << 4 << "spk-usb"
                                              << "audio.setPlaybackDevice spk-usb";
    QTest::newRow("microphone plugged") << 1 << 1 << "mic-new"
                                        << "audio.setRecordingDevice mic-new";
    QTest::newRow("current microphone unplugged") << 1 << 8 << "mic-main"
                                                  << "audio.setRecordingDevice mic-usb";
    QTest::newRow("other microphone unplugged") << 1 << 8 << "mic-usb"
                                                << "";
    QTest::newRow("microphone in another state") << 1 << 0 << "mic-x"
                                                 << "audio.setRecordingDevice mic-usb";
    QTest::newRow("camera plugged") << 3 << 1 << "cam-new"
                                    << "video.setDevice cam-new";
    QTest::newRow("current camera unplugged") << 3 << 8 << "cam-main"
                                              << "video.setDevice cam-usb";
    QTest::newRow("other camera unplugged") << 3 << 2 << "cam-usb"
                                            << "";
    QTest::newRow("camera in another state") << 3 << 4 << "cam-x"
                                             << "video.setDevice cam-usb";
    QTest::newRow("another kind") << 2 << 1 << "x"
                                  << "";
}

void TestAgoraControllerMedia::hotPlug()
{
    QFETCH(int, type);
    QFETCH(int, state);
    QFETCH(QString, device);
    QFETCH(QString, chosen);
    FakeRtcEngine &engine = *m_f->engine;
    engine.plugDevice(FakeRtcDeviceKind::Playback, "spk-sf", "Soundflower (2ch)");
    engine.plugDevice(FakeRtcDeviceKind::Playback, "spk-usb", "USB speaker");
    engine.plugDevice(FakeRtcDeviceKind::Playback, "spk-main", "Speakers");
    engine.plugDevice(FakeRtcDeviceKind::Recording, "mic-sf", "Soundflower (64ch)");
    engine.plugDevice(FakeRtcDeviceKind::Recording, "mic-usb", "USB microphone");
    engine.plugDevice(FakeRtcDeviceKind::Recording, "mic-main", "Microphone");
    engine.plugDevice(FakeRtcDeviceKind::Camera, "cam-usb", "USB camera");
    engine.plugDevice(FakeRtcDeviceKind::Camera, "cam-main", "Camera");
    engine.waitIdle(); // the plugs' own events go by before there is a handler
    m_f->controller->init();
    QVERIFY(m_f->devices->SetCurrentAudioOutput("spk-main"));
    QVERIFY(m_f->devices->SetCurrentAudioInput("mic-main"));
    QVERIFY(m_f->devices->SetCurrentVideo("cam-main"));
    engine.clearCalls();

    // Counted on the test's thread, after the controller has taken the event.
    QObject receiver;
    int changes = 0;
    connect(m_f->controller.get(), &AgoraController::sigDeviceSateChanged, &receiver, [&] { ++changes; });
    const QByteArray id = device.toUtf8();
    engine.raise([type, state, id](RtcEngineEventHandler &handler) {
        if (type == 3)
            handler.onVideoDeviceStateChanged(id.constData(), type, state);
        else
            handler.onAudioDeviceStateChanged(id.constData(), type, state);
    });
    QTRY_COMPARE(changes, 1);
    QTRY_COMPARE(m_f->controller->pendingDeviceEvents(), 0);
    QStringList made;
    for (const char *name : {"audio.setPlaybackDevice", "audio.setRecordingDevice", "video.setDevice"})
        made << m_f->callsNamed(name);
    QCOMPARE(made, chosen.isEmpty() ? QStringList() : QStringList(chosen));
}

void TestAgoraControllerMedia::deviceChangesSettleOneByOneInOrder()
{
    m_signals.reset();
    m_f = std::make_unique<ControllerFixture>(1000);
    m_f->controller->init();
    QElapsedTimer clock;
    clock.start();
    m_f->engine->raise([](RtcEngineEventHandler &handler) { handler.onAudioDeviceStateChanged("mic-a", 1, 1); });
    m_f->engine->waitIdle();
    QTest::qWait(100);
    m_f->engine->raise([](RtcEngineEventHandler &handler) { handler.onAudioDeviceStateChanged("mic-b", 1, 1); });
    QTRY_COMPARE(m_f->controller->pendingDeviceEvents(), 2);
    // The first timer handles the first event only.
    QTRY_COMPARE(m_f->controller->pendingDeviceEvents(), 1);
    QVERIFY(clock.elapsed() >= 1000);
    QCOMPARE(m_f->callsNamed("audio.setRecordingDevice"), QStringList("audio.setRecordingDevice mic-a"));
    QTRY_COMPARE(m_f->controller->pendingDeviceEvents(), 0);
    QCOMPARE(m_f->callsNamed("audio.setRecordingDevice"),
             QStringList({"audio.setRecordingDevice mic-a", "audio.setRecordingDevice mic-b"}));

    // Leaving drops what has not settled yet.
    m_f->engine->raise([](RtcEngineEventHandler &handler) { handler.onAudioDeviceStateChanged("mic-c", 1, 1); });
    QTRY_COMPARE(m_f->controller->pendingDeviceEvents(), 1);
    m_f->controller->leaveRoom();
    QCOMPARE(m_f->controller->pendingDeviceEvents(), 0);
    QTest::qWait(1200);
    QCOMPARE(m_f->callsNamed("audio.setRecordingDevice").size(), 2);
}

void TestAgoraControllerMedia::localRecording_data()
{
    QTest::addColumn<bool>("flag");
    QTest::addColumn<bool>("ownerWindow");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("flag set, window given")
        << true << true << QStringList({"config R1001 %1 0 40,30 320x200 1280x720 10 mic spk", "start", "stop"});
    QTest::newRow("flag set, no window") << true << false << QStringList({"start", "stop"});
    QTest::newRow("flag not set") << false << true << QStringList();
}

void TestAgoraControllerMedia::localRecording()
{
    QFETCH(bool, flag);
    QFETCH(bool, ownerWindow);
    QFETCH(QStringList, calls);
    m_f->session.data()->isRecordLocalApplication = flag;
    m_f->engine->plugDevice(FakeRtcDeviceKind::Recording, "mic", "Microphone");
    m_f->engine->plugDevice(FakeRtcDeviceKind::Playback, "spk", "Speakers");
    m_f->engine->waitIdle();
    m_f->controller->init();
    QWidget owner;
    owner.setGeometry(40, 30, 320, 200);
    if (ownerWindow)
        m_f->controller->setOwnerWindow(&owner);
    QVERIFY(m_f->joinLesson());
    // A second join report (a rejoin, say) starts nothing more.
    m_f->engine->raise([](RtcEngineEventHandler &handler) { handler.onJoinChannelSuccess("R1001", kMappedUid, 9); });
    QTest::qWait(100);
    m_f->controller->leaveRoom();
    if (!calls.isEmpty() && calls.first().startsWith("config"))
        calls.first() = calls.first().arg(videoDir());
    QCOMPARE(m_f->recorder.calls, calls);
}

QTEST_MAIN(TestAgoraControllerMedia)
#include "tst_agoracontroller_media.moc"
