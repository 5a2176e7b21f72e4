// The audio and video settings dialog over the fake RTC engine: device
// lists, selection, level, speaker and microphone tests, mirror and the
// lobby's preview.
#include "agoradevicemanager.h"
#include "avsettingwidget.h"
#include "fakevideoengine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

using Devices = QList<QStringList>; // each: kind ("cam", "mic", "spk"), id, name

class TestAVSettingWidget : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void deviceLists_data();
    void deviceLists();
    void choosingADevice_data();
    void choosingADevice();
    void levelBar_data();
    void levelBar();
    void speakerTestOncePerDialog_data();
    void speakerTestOncePerDialog();
    void whereTestsAndPreviewRun_data();
    void whereTestsAndPreviewRun();
    void mirror_data();
    void mirror();
    void sizeChangeRebuildsOnce();
    void framesThatDoNotFitAreDropped_data();
    void framesThatDoNotFitAreDropped();
    void okAndCloseStopWhatWasStarted_data();
    void okAndCloseStopWhatWasStarted();
    void closeBoxShowsItsCross();

private:
    void plug(const Devices &devices);
    AVSettingWidget *dialog(bool inRoom, bool isRecordRoom);
    QComboBox *box(const char *name) const { return m_dialog->findChild<QComboBox *>(name); }
    QStringList items(const char *name) const { return comboItems(box(name)); }
    QStringList engineCalls(const std::string &name) const { return m_engine->engineCalls(name); }

    std::unique_ptr<FakeVideoEngine> m_engine;
    std::unique_ptr<AgoraDeviceManager> m_devices;
    NotedPlayout m_playout;
    std::unique_ptr<QWidget> m_window;
    AVSettingWidget *m_dialog = nullptr; // a child of the window
};

void TestAVSettingWidget::init()
{
    m_engine = std::make_unique<FakeVideoEngine>();
    m_devices = std::make_unique<AgoraDeviceManager>();
    m_devices->setFilePlayoutControl(&m_playout);
    m_playout.calls.clear();
    m_window = std::make_unique<QWidget>();
}

void TestAVSettingWidget::cleanup()
{
    m_window.reset();
    m_devices.reset();
    m_engine.reset();
}

void TestAVSettingWidget::plug(const Devices &devices)
{
    m_engine->plug(devices);
}

AVSettingWidget *TestAVSettingWidget::dialog(bool inRoom, bool isRecordRoom)
{
    m_dialog = new AVSettingWidget(inRoom, m_window.get(), isRecordRoom, m_engine.get(), m_devices.get());
    m_dialog->init();
    m_engine->rtc.clearCalls();
    return m_dialog;
}

void TestAVSettingWidget::deviceLists_data()
{
    QTest::addColumn<Devices>("devices");
    QTest::addColumn<QString>("current"); // the current microphone
    QTest::addColumn<QStringList>("cameras");
    QTest::addColumn<QStringList>("microphones");
    QTest::addColumn<QStringList>("microphoneIds");
    QTest::addColumn<int>("chosenMicrophone");
    QTest::newRow("none") << Devices {} << "" << QStringList("未检测到摄像头") << QStringList("未检测到麦克风")
                          << QStringList() << 0;
    QTest::newRow("one each") << Devices {{"cam", "c1", "Cam"}, {"mic", "m1", "Mic"}, {"spk", "s1", "Spk"}} << "m1"
                              << QStringList("Cam") << QStringList("Mic") << QStringList("m1") << 0;
    QTest::newRow("the excluded name skipped")
        << Devices {{"cam", "c1", "Soundflower cam"}, {"mic", "m0", "Soundflower (2ch)"},
                    {"mic", "m1", "USB mic"},         {"mic", "m2", "Soundflower (64ch)"},
                    {"mic", "m3", "Built-in"},        {"mic", "m4", "soundflower lower case"}}
        << "m3" << QStringList("Soundflower cam") << QStringList({"USB mic", "Built-in", "soundflower lower case"})
        << QStringList({"m1", "m3", "m4"}) << 1;
}

void TestAVSettingWidget::deviceLists()
{
    QFETCH(Devices, devices);
    QFETCH(QString, current);
    QFETCH(QStringList, cameras);
    QFETCH(QStringList, microphones);
    QFETCH(QStringList, microphoneIds);
    QFETCH(int, chosenMicrophone);
    plug(devices);
    if (!current.isEmpty()) {
        m_devices->Create(&m_engine->rtc);
        QVERIFY(m_devices->SetCurrentAudioInput(current));
    }
    dialog(false, false);
    QCOMPARE(items("combCarmera"), cameras);
    QCOMPARE(items("combMacrophone"), microphones);
    QCOMPARE(m_dialog->microphoneIds(), microphoneIds);
    QCOMPARE(box("combMacrophone")->isEnabled(), !microphoneIds.isEmpty());
    QCOMPARE(box("combCarmera")->isEnabled(), !cameras.first().startsWith("未检测到"));
    if (microphoneIds.isEmpty()) {
        QVERIFY(box("combMacrophone")->styleSheet().contains("rgba(255,83,83,1)"));
        QCOMPARE(items("combSpeaker"), QStringList("未检测到扬声器"));
        QVERIFY(engineCalls("video.setDevice").isEmpty());
    } else {
        QCOMPARE(box("combMacrophone")->currentIndex(), chosenMicrophone);
        QVERIFY(box("combMacrophone")->styleSheet().isEmpty());
    }
    // Filling the lists chose nothing.
    QVERIFY(engineCalls("audio.setRecordingDevice").isEmpty() && engineCalls("audio.setPlaybackDevice").isEmpty());
}

void TestAVSettingWidget::choosingADevice_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("chosen");
    QTest::newRow("camera") << "combCarmera" << 1 << QStringList("video.setDevice c2");
    QTest::newRow("microphone after the excluded one")
        << "combMacrophone" << 1 << QStringList("audio.setRecordingDevice m2");
    QTest::newRow("speaker") << "combSpeaker" << 0 << QStringList("audio.setPlaybackDevice s1");
    QTest::newRow("camera past the end") << "combCarmera" << 2 << QStringList();
    QTest::newRow("microphone below zero") << "combMacrophone" << -1 << QStringList();
    QTest::newRow("speaker past the end") << "combSpeaker" << 5 << QStringList();
}

void TestAVSettingWidget::choosingADevice()
{
    QFETCH(QString, box);
    QFETCH(int, index);
    QFETCH(QStringList, chosen);
    plug({{"cam", "c1", "Cam 1"},
          {"cam", "c2", "Cam 2"},
          {"mic", "m0", "Soundflower (2ch)"},
          {"mic", "m1", "Mic 1"},
          {"mic", "m2", "Mic 2"},
          {"spk", "s1", "Spk 1"},
          {"spk", "s2", "Spk 2"}});
    dialog(false, false);
    const QByteArray slot = "on_" + box.toLatin1() + "_currentIndexChanged";
    QVERIFY(QMetaObject::invokeMethod(m_dialog, slot.constData(), Q_ARG(int, index)));
    QStringList made = engineCalls("video.setDevice") + engineCalls("audio.setRecordingDevice")
        + engineCalls("audio.setPlaybackDevice");
    QCOMPARE(made, chosen);
    // The user's own choice in the box goes the same way.
    if (!chosen.isEmpty()) {
        m_engine->rtc.clearCalls();
        QComboBox *combo = this->box(box.toLatin1().constData());
        combo->setCurrentIndex(combo->currentIndex() == 0 ? 1 : 0);
        QCOMPARE(engineCalls("video.setDevice").size() + engineCalls("audio.setRecordingDevice").size()
                     + engineCalls("audio.setPlaybackDevice").size(),
                 1);
    }
}

void TestAVSettingWidget::levelBar_data()
{
    QTest::addColumn<int>("volume");
    QTest::addColumn<int>("shown");
    QTest::newRow("full") << 255 << 100;
    QTest::newRow("half") << 128 << 50;
    QTest::newRow("silent") << 0 << 0;
    QTest::newRow("low") << 2 << 0;
}

void TestAVSettingWidget::levelBar()
{
    QFETCH(int, volume);
    QFETCH(int, shown);
    dialog(false, false);
    emit m_engine->signalAudioVolume(volume);
    QCOMPARE(m_dialog->findChild<QProgressBar *>("progressBar")->value(), shown);
}

void TestAVSettingWidget::speakerTestOncePerDialog_data()
{
    QTest::addColumn<bool>("inRoom");
    QTest::addColumn<bool>("isRecordRoom");
    QTest::addColumn<bool>("viaClass"); // played within the class by file playout
    QTest::newRow("lobby") << false << false << false;
    QTest::newRow("class window") << true << false << true;
    QTest::newRow("recording room") << true << true << false;
}

void TestAVSettingWidget::speakerTestOncePerDialog()
{
    QFETCH(bool, inRoom);
    QFETCH(bool, isRecordRoom);
    QFETCH(bool, viaClass);
    plug({{"spk", "s1", "Spk"}, {"mic", "m1", "Mic"}});
    dialog(inRoom, isRecordRoom);
    QPushButton *test = m_dialog->findChild<QPushButton *>("btnTestSpeaker");
    test->click();
    test->click();
    const QString file = QDir::currentPath() + "/cup.wav";
    if (viaClass) {
        QCOMPARE(m_playout.calls, QStringList("start " + file));
        QVERIFY(engineCalls("audio.startPlaybackDeviceTest").isEmpty());
    } else {
        QCOMPARE(engineCalls("audio.startPlaybackDeviceTest"), QStringList("audio.startPlaybackDeviceTest " + file));
        QVERIFY(m_playout.calls.isEmpty());
    }
    // Opened again (the class window keeps its dialog), it may play once more.
    m_dialog->init();
    test->click();
    QCOMPARE(m_playout.calls.size() + engineCalls("audio.startPlaybackDeviceTest").size(), 2);
}

void TestAVSettingWidget::whereTestsAndPreviewRun_data()
{
    QTest::addColumn<bool>("inRoom");
    QTest::addColumn<bool>("isRecordRoom");
    QTest::addColumn<bool>("microphoneTest");
    QTest::addColumn<bool>("preview");
    QTest::newRow("lobby") << false << false << true << true;
    QTest::newRow("class window") << true << false << false << false;
    QTest::newRow("recording room") << true << true << true << false;
}

void TestAVSettingWidget::whereTestsAndPreviewRun()
{
    QFETCH(bool, inRoom);
    QFETCH(bool, isRecordRoom);
    QFETCH(bool, microphoneTest);
    QFETCH(bool, preview);
    plug({{"mic", "m1", "Mic"}});
    m_dialog = new AVSettingWidget(inRoom, m_window.get(), isRecordRoom, m_engine.get(), m_devices.get());
    m_dialog->init();
    QCOMPARE(m_engine->rtc.isRecordingTestRunning(), microphoneTest);
    QCOMPARE(m_engine->calls.contains("startPreview"), preview);
    // Frames reach the preview only in the lobby.
    emit m_engine->sigPreviewYuvDataLocal(patternFrame(64, 48), 64, 48, 64);
    QCOMPARE(!m_dialog->preview().picture().isNull(), preview);
}

void TestAVSettingWidget::mirror_data()
{
    QTest::addColumn<bool>("inRoom");
    QTest::newRow("lobby") << false;
    QTest::newRow("class window") << true;
}

void TestAVSettingWidget::mirror()
{
    QFETCH(bool, inRoom);
    m_engine->setMirror(true);
    m_engine->calls.clear();
    dialog(inRoom, false);
    QVERIFY(m_dialog->isMirror());
    QVERIFY(m_dialog->findChild<QCheckBox *>("chbMirror")->isChecked());
    QVERIFY(m_engine->calls.filter("setMirror").isEmpty()); // showing the flag switches nothing
    QSignalSpy roomMirror(m_dialog, &AVSettingWidget::sigSetMirror);
    m_dialog->findChild<QCheckBox *>("chbMirror")->click();
    QCOMPARE(m_engine->calls.filter("setMirror"), QStringList("setMirror 0"));
    QCOMPARE(roomMirror.count(), inRoom ? 1 : 0);
    if (inRoom)
        return;
    QVERIFY(!m_dialog->isMirror());

    // The lobby's preview: unchecked shows the picture as the camera took it,
    // checked mirrored. It fills the dialog; the panel covers only its middle.
    const int w = 64;
    const int h = 36;
    emit m_engine->sigPreviewYuvDataLocal(patternFrame(w, h), w, h, w);
    m_dialog->resize(884, 674);
    const QImage picture = m_dialog->preview().picture().convertToFormat(QImage::Format_RGB32);
    const QImage plain = m_dialog->grab().toImage().convertToFormat(QImage::Format_RGB32);
    m_dialog->findChild<QCheckBox *>("chbMirror")->click();
    QVERIFY(m_dialog->isMirror());
    const QImage mirrored = m_dialog->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Sample the middle of some of the picture's columns, in its row 16, left of the panel.
    const int row = 16;
    const int y = (2 * row + 1) * 674 / (2 * h);
    bool differs = false;
    for (int column : {0, 5, 10, 15}) {
        const int x = (2 * column + 1) * 884 / (2 * w);
        QCOMPARE(plain.pixel(x, y), picture.pixel(column, row));
        QCOMPARE(mirrored.pixel(x, y), picture.pixel(w - 1 - column, row));
        differs = differs || picture.pixel(column, row) != picture.pixel(w - 1 - column, row);
    }
    QVERIFY(differs);
}

void TestAVSettingWidget::sizeChangeRebuildsOnce()
{
    dialog(false, false);
    const PreviewFrameConverter &preview = m_dialog->preview();
    const QByteArray small = patternFrame(640, 480);
    const QByteArray large = patternFrame(1280, 720);
    emit m_engine->sigPreviewYuvDataLocal(small, 640, 480, 640);
    emit m_engine->sigPreviewYuvDataLocal(small, 640, 480, 640);
    QCOMPARE(preview.rebuilds(), 0);
    emit m_engine->sigPreviewYuvDataLocal(large, 1280, 720, 1280);
    emit m_engine->sigPreviewYuvDataLocal(large, 1280, 720, 1280);
    emit m_engine->sigPreviewYuvDataLocal(large, 1280, 720, 1280);
    QCOMPARE(preview.rebuilds(), 1);
    QCOMPARE(preview.picture().size(), QSize(1280, 720));
}

void TestAVSettingWidget::framesThatDoNotFitAreDropped_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("shown");
    QTest::newRow("640x480 whole") << 640 << 480 << 460800 << true;
    QTest::newRow("640x480 one byte short") << 640 << 480 << 460799 << false;
    QTest::newRow("bytes to spare") << 64 << 48 << 4700 << true;
    QTest::newRow("odd size, chroma rounded up") << 3 << 3 << 9 + 2 * 4 << true;
    QTest::newRow("odd size, chroma rounded down") << 3 << 3 << 9 + 2 * 1 << false;
    QTest::newRow("empty") << 640 << 480 << 0 << false;
    QTest::newRow("no width") << 0 << 480 << 1000 << false;
    QTest::newRow("negative height") << 64 << -48 << 4608 << false;
    QTest::newRow("beyond the largest side") << 8194 << 2 << 8194 * 2 * 2 << false;
}

void TestAVSettingWidget::framesThatDoNotFitAreDropped()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bytes);
    QFETCH(bool, shown);
    dialog(false, false);
    // A good frame first: a bad one must leave it as it is.
    const QByteArray good = patternFrame(32, 32);
    emit m_engine->sigPreviewYuvDataLocal(good, 32, 32, 32);
    const QImage before = m_dialog->preview().picture().copy();
    QByteArray frame(bytes, '\x80');
    emit m_engine->sigPreviewYuvDataLocal(frame, width, height, width);
    const QImage after = m_dialog->preview().picture();
    if (shown) {
        QCOMPARE(after.size(), QSize(width, height));
    } else {
        QCOMPARE(after.size(), QSize(32, 32));
        QVERIFY(after == before);
        QCOMPARE(m_dialog->preview().rebuilds(), 1); // only for the good frame
    }
}

void TestAVSettingWidget::okAndCloseStopWhatWasStarted_data()
{
    QTest::addColumn<bool>("inRoom");
    QTest::addColumn<bool>("isRecordRoom");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("engineStops");
    QTest::addColumn<QStringList>("playoutStops");
    QTest::addColumn<bool>("stopsPreview");
    const QStringList both {"audio.stopRecordingDeviceTest", "audio.stopPlaybackDeviceTest"};
    QTest::newRow("lobby, OK") << false << false << "btnOk" << both << QStringList() << true;
    QTest::newRow("lobby, close") << false << false << "btnClose" << both << QStringList() << true;
    QTest::newRow("class window, OK") << true << false << "btnOk" << QStringList() << QStringList("stop") << false;
    QTest::newRow("recording room, close") << true << true << "btnClose" << both << QStringList() << false;
}

void TestAVSettingWidget::okAndCloseStopWhatWasStarted()
{
    QFETCH(bool, inRoom);
    QFETCH(bool, isRecordRoom);
    QFETCH(QString, button);
    QFETCH(QStringList, engineStops);
    QFETCH(QStringList, playoutStops);
    QFETCH(bool, stopsPreview);
    plug({{"spk", "s1", "Spk"}, {"mic", "m1", "Mic"}});
    dialog(inRoom, isRecordRoom);
    m_dialog->findChild<QPushButton *>("btnTestSpeaker")->click();
    m_engine->rtc.clearCalls();
    m_playout.calls.clear();
    m_window->show();
    m_dialog->show();
    QSignalSpy ok(m_dialog, &AVSettingWidget::sigOkClicked);
    QSignalSpy closed(m_dialog, &AVSettingWidget::sigClose);
    m_dialog->findChild<QPushButton *>(button)->click();
    QCOMPARE(engineCalls("audio.stopRecordingDeviceTest") + engineCalls("audio.stopPlaybackDeviceTest"), engineStops);
    QCOMPARE(m_playout.calls, playoutStops);
    QCOMPARE(m_engine->calls.contains("stopPreview"), stopsPreview);
    QCOMPARE(ok.count(), button == "btnOk" ? 1 : 0);
    QCOMPARE(closed.count(), button == "btnClose" ? 1 : 0);
    QVERIFY(!m_engine->rtc.isRecordingTestRunning());
    // It fades out, then closes.
    QVERIFY(m_dialog->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!m_dialog->isVisible(), 5000);
}

void TestAVSettingWidget::closeBoxShowsItsCross()
{
    AVSettingWidget *settings = dialog(false, false);
    auto *close = settings->findChild<QPushButton *>("btnClose");
    QVERIFY(close);
    const QImage box = close->grab().toImage();
    // The cross's arms meet in the middle and leave the top edge's middle free.
    QVERIFY2(qGray(box.pixel(box.rect().center())) < 200, "no cross");
    QVERIFY2(qGray(box.pixel(box.width() / 2, box.height() / 5)) > 220, "not a cross");
}

QTEST_MAIN(TestAVSettingWidget)
#include "tst_avsettingwidget.moc"
