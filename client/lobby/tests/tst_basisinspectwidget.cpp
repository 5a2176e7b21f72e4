// The device check wizard over the fake RTC engine: network grading and its
// time-out, the camera preview, the device lists, the microphone level, the
// judgements and the result page, test again, closing, and the
// troubleshooting box.
#include "agoradevicemanager.h"
#include "basisinspectwidget.h"
#include "fakevideoengine.h"
#include "widgets/mytooltipswidget.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

using Devices = QList<QStringList>; // each: kind ("cam", "mic", "spk"), id, name

class TestBasisInspectWidget : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void networkGrades_data();
    void networkGrades();
    void networkTimesOut();
    void cameraShowsFramesInTheLabel();
    void deviceLists_data();
    void deviceLists();
    void selection_data();
    void selection();
    void noMicrophoneNoLevelTest();
    void levelBar_data();
    void levelBar();
    void judgementsFillTheResult_data();
    void judgementsFillTheResult();
    void testAgainResets();
    void closeStopsEverything_data();
    void closeStopsEverything();
    void boxPlacedByTheLinkStays();

private:
    void click(const char *name) { m_wizard->findChild<QPushButton *>(QLatin1String(name))->click(); }
    QString text(const char *name) const { return m_wizard->findChild<QLabel *>(QLatin1String(name))->text(); }
    QWidget *page(const char *stack) const
    {
        return m_wizard->findChild<QStackedWidget *>(QLatin1String(stack))->currentWidget();
    }
    QComboBox *box(const char *name) const { return m_wizard->findChild<QComboBox *>(QLatin1String(name)); }
    QStringList items(const char *name) const { return comboItems(box(name)); }
    QStringList engineCalls(const std::string &name) const { return m_engine->engineCalls(name); }
    // Through the network step to the camera page.
    void toCamera()
    {
        click("btnStartTest");
        emit m_engine->sigNetworkQuality(1);
        click("btnNextStep");
    }

    std::unique_ptr<FakeVideoEngine> m_engine;
    std::unique_ptr<AgoraDeviceManager> m_devices;
    NotedPlayout m_playout;
    std::unique_ptr<QWidget> m_window;
    BasisInspectWidget *m_wizard = nullptr; // a child of the window
};

void TestBasisInspectWidget::init()
{
    m_engine = std::make_unique<FakeVideoEngine>();
    m_devices = std::make_unique<AgoraDeviceManager>();
    m_devices->setFilePlayoutControl(&m_playout);
    m_window = std::make_unique<QWidget>();
    m_window->resize(1000, 700);
    m_wizard = new BasisInspectWidget(m_window.get(), m_engine.get(), m_devices.get());
    m_wizard->resize(m_window->size());
    m_window->show();
}

void TestBasisInspectWidget::cleanup()
{
    m_window.reset();
    m_devices.reset();
    m_engine.reset();
}

void TestBasisInspectWidget::networkGrades_data()
{
    QTest::addColumn<QList<int>>("qualities"); // as the engine reports them, in order
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("state");

    QTest::newRow("1 good") << QList<int> {0, 1, 4} << "良好" << int(BasisInspectWidget::Passed) << "line_green.png"
                            << "网络状态良好";
    QTest::newRow("2 good") << QList<int> {2} << "良好" << int(BasisInspectWidget::Passed) << "line_green.png"
                            << "网络状态良好";
    QTest::newRow("3 middling") << QList<int> {0, 0, 3, 1} << "一般" << int(BasisInspectWidget::Warning)
                                << "line_lightred_stu.png"
                                << "网络状态一般";
    QTest::newRow("4 bad") << QList<int> {4} << "糟糕" << int(BasisInspectWidget::Failed) << "line_red.png"
                           << "网络状态糟糕";
    QTest::newRow("9 the time-out's") << QList<int> {9} << "异常" << int(BasisInspectWidget::Failed) << "line_red.png"
                                      << "网络检测超时";
    QTest::newRow("6 abnormal") << QList<int> {6, 1} << "异常" << int(BasisInspectWidget::Failed) << "line_red.png"
                                << "网络状态异常！";
}

void TestBasisInspectWidget::networkGrades()
{
    QFETCH(QList<int>, qualities);
    QFETCH(QString, value);
    QFETCH(int, step);
    QFETCH(QString, line);
    QFETCH(QString, state);

    QVERIFY(text("lbNetworkValue").contains("未知"));
    click("btnStartTest");
    QCOMPARE(m_wizard->stepState(BasisInspectWidget::NetworkStep), BasisInspectWidget::UnderTest);
    QCOMPARE(m_engine->calls.filter("SpeedTest"), QStringList("startSpeedTest 1"));
    emit m_engine->sigNetworkQuality(0);
    QCOMPARE(page("stackedWidget_12")->objectName(), QString("pageStartTest")); // 0 never grades
    for (int quality : qualities)
        emit m_engine->sigNetworkQuality(quality);

    QCOMPARE(page("stackedWidget_12")->objectName(), QString("pageResultNetwork"));
    QVERIFY2(text("lbNetworkValue").contains(value), qPrintable(text("lbNetworkValue")));
    QCOMPARE(int(m_wizard->stepState(BasisInspectWidget::NetworkStep)), step);
    QCOMPARE(m_wizard->findChild<QLabel *>("lbTestProgress_1")->property("line").toString(), line);
    QCOMPARE(text("lbNetworkStateText"), state);
    QVERIFY(m_engine->calls.filter("stopSpeedTest").isEmpty()); // runs until the next step
}

void TestBasisInspectWidget::networkTimesOut()
{
    m_wizard->setNetworkTimeoutMs(50);
    click("btnStartTest");
    QTRY_COMPARE(text("lbNetworkStateText"), QString("网络检测超时"));
    emit m_engine->sigNetworkQuality(1); // too late
    QCOMPARE(text("lbNetworkStateText"), QString("网络检测超时"));
    QVERIFY(text("lbNetworkValue").contains("异常"));
}

void TestBasisInspectWidget::cameraShowsFramesInTheLabel()
{
    m_engine->plug({{"cam", "c1", "Cam"}});
    toCamera();
    QCOMPARE(page("stackedWidget_12")->objectName(), QString("pageResultCarema"));
    QCOMPARE(m_wizard->stepState(BasisInspectWidget::CameraStep), BasisInspectWidget::UnderTest);
    QVERIFY(m_engine->calls.contains("stopSpeedTest"));
    QVERIFY(m_engine->calls.contains("startPreview"));
    QLabel *preview = m_wizard->findChild<QLabel *>("lbCarema");
    const QImage placeholder = preview->pixmap(Qt::ReturnByValue).toImage();

    emit m_engine->sigPreviewYuvDataLocal(patternFrame(64, 48), 64, 48, 64);
    QTRY_VERIFY(preview->pixmap(Qt::ReturnByValue).toImage() != placeholder);
    QCOMPARE(preview->pixmap(Qt::ReturnByValue).size(), preview->size());
    const QImage shown = preview->pixmap(Qt::ReturnByValue).toImage();
    QCOMPARE(shown.pixelColor(0, 0), m_wizard->preview().picture().scaled(preview->size()).pixelColor(0, 0));

    // A frame shorter than its size says is dropped; the picture stays.
    emit m_engine->sigPreviewYuvDataLocal(patternFrame(64, 48).left(100), 64, 48, 64);
    QCOMPARE(preview->pixmap(Qt::ReturnByValue).toImage(), shown);
    QVERIFY(text("lbStateText").contains("carema"));
}

void TestBasisInspectWidget::deviceLists_data()
{
    QTest::addColumn<Devices>("devices");
    QTest::addColumn<QStringList>("cameras");
    QTest::addColumn<QStringList>("microphones");
    QTest::addColumn<QStringList>("speakers");

    QTest::newRow("none") << Devices {} << QStringList("未检测到摄像头") << QStringList("未检测到麦克风")
                          << QStringList("未检测到扬声器");
    QTest::newRow("the excluded name") << Devices {{"cam", "c1", "Soundflower cam"},
                                                   {"mic", "m1", "Soundflower (2ch)"},
                                                   {"mic", "m2", "USB mic"},
                                                   {"spk", "s1", "Soundflower (64ch)"},
                                                   {"spk", "s2", "soundflower lower case"}}
                                       << QStringList("Soundflower cam") << QStringList("USB mic")
                                       << QStringList("soundflower lower case");
    QTest::newRow("only excluded speakers")
        << Devices {{"cam", "c1", "Cam"}, {"mic", "m1", "Mic"}, {"spk", "s1", "Soundflower (2ch)"}}
        << QStringList("Cam") << QStringList("Mic") << QStringList("未检测到扬声器");
}

void TestBasisInspectWidget::deviceLists()
{
    QFETCH(Devices, devices);
    QFETCH(QStringList, cameras);
    QFETCH(QStringList, microphones);
    QFETCH(QStringList, speakers);
    m_engine->plug(devices);
    toCamera();
    click("btnCaremaGood");
    click("btnMicGood");
    QCOMPARE(items("comSelectCarema"), cameras);
    QCOMPARE(items("comSelectMic"), microphones);
    QCOMPARE(items("comSelectSound"), speakers);
    for (const char *name : {"comSelectCarema", "comSelectMic", "comSelectSound"}) {
        const bool none = box(name)->itemText(0).startsWith("未检测到");
        QCOMPARE(box(name)->isEnabled(), !none);
        QCOMPARE(box(name)->styleSheet().contains("rgba(255,83,83,1)"), none);
    }
}

void TestBasisInspectWidget::selection_data()
{
    QTest::addColumn<QString>("current"); // set on the engine before the step: "kind id"
    QTest::addColumn<int>("shown"); // the entry the box shows
    QTest::addColumn<QStringList>("chosen"); // the engine's device choices during the step

    // Two of each; the engine's current device decides the entry shown.
    QTest::newRow("current camera listed") << "cam c2" << 1 << QStringList("video.setDevice c2");
    QTest::newRow("current microphone listed") << "mic m2" << 1 << QStringList("audio.setRecordingDevice m2");
    QTest::newRow("microphone: the first when none is current")
        << "mic -" << 0 << QStringList("audio.setRecordingDevice m1");
    QTest::newRow("speaker: nothing chosen") << "spk -" << 0 << QStringList();
}

void TestBasisInspectWidget::selection()
{
    QFETCH(QString, current);
    QFETCH(int, shown);
    QFETCH(QStringList, chosen);
    m_engine->plug({{"cam", "c1", "Cam 1"},
                    {"cam", "c2", "Cam 2"},
                    {"mic", "m1", "Mic 1"},
                    {"mic", "m2", "Mic 2"},
                    {"spk", "s1", "Spk 1"},
                    {"spk", "s2", "Spk 2"}});
    const QString kind = current.section(' ', 0, 0);
    const QString id = current.section(' ', 1);
    m_devices->Create(&m_engine->rtc);
    if (kind == "cam" && id != "-")
        QVERIFY(m_devices->SetCurrentVideo(id));
    if (kind == "mic" && id != "-")
        QVERIFY(m_devices->SetCurrentAudioInput(id));

    const char *boxName = kind == "cam" ? "comSelectCarema" : kind == "mic" ? "comSelectMic" : "comSelectSound";
    const std::string call = kind == "cam" ? "video.setDevice"
        : kind == "mic"                    ? "audio.setRecordingDevice"
                                           : "audio.setPlaybackDevice";
    click("btnStartTest");
    emit m_engine->sigNetworkQuality(1);
    m_engine->rtc.clearCalls();
    click("btnNextStep");
    if (kind != "cam")
        click("btnCaremaGood");
    if (kind == "spk")
        click("btnMicGood");
    QCOMPARE(box(boxName)->currentIndex(), shown);
    QCOMPARE(engineCalls(call), chosen);
}

void TestBasisInspectWidget::noMicrophoneNoLevelTest()
{
    m_engine->plug({{"cam", "c1", "Cam"}});
    toCamera();
    m_engine->rtc.clearCalls();
    click("btnCaremaBad");
    QCOMPARE(page("stackedWidget_12")->objectName(), QString("pageResultMic"));
    QVERIFY(engineCalls("audio.startRecordingDeviceTest").isEmpty());
    QVERIFY(engineCalls("audio.setRecordingDevice").isEmpty());
}

void TestBasisInspectWidget::levelBar_data()
{
    QTest::addColumn<int>("volume");
    QTest::addColumn<int>("shown");
    QTest::newRow("full") << 255 << 100;
    QTest::newRow("half") << 128 << 50;
    QTest::newRow("silence") << 0 << 0;
}

void TestBasisInspectWidget::levelBar()
{
    QFETCH(int, volume);
    QFETCH(int, shown);
    m_engine->plug({{"mic", "m1", "Mic"}});
    toCamera();
    click("btnCaremaGood");
    QCOMPARE(engineCalls("audio.startRecordingDeviceTest").size(), 1);
    emit m_engine->signalAudioVolume(volume);
    QCOMPARE(m_wizard->findChild<QProgressBar *>("proMic")->value(), shown);
}

void TestBasisInspectWidget::judgementsFillTheResult_data()
{
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QStringList>("values"); // camera, microphone, speaker
    QTest::newRow("all good") << QStringList {"btnCaremaGood", "btnMicGood", "btnSoundGood"}
                              << QStringList {"可用", "可用", "可用"};
    QTest::newRow("all bad") << QStringList {"btnCaremaBad", "btnMicBad", "btnSoundBad"}
                             << QStringList {"不可用", "不可用", "不可用"};
    QTest::newRow("mixed") << QStringList {"btnCaremaGood", "btnMicBad", "btnSoundGood"}
                           << QStringList {"可用", "不可用", "可用"};
}

void TestBasisInspectWidget::judgementsFillTheResult()
{
    QFETCH(QStringList, buttons);
    QFETCH(QStringList, values);
    m_engine->plug({{"cam", "c1", "Cam"}, {"mic", "m1", "Mic"}, {"spk", "s1", "Spk"}});
    toCamera();
    for (const QString &button : buttons)
        click(button.toLatin1().constData());
    QCOMPARE(page("stackedWidget_2")->objectName(), QString("page_8"));
    const char *labels[] = {"lbCamerakValue", "lbMicValue", "lbSoundValue"};
    for (int i = 0; i < 3; ++i) {
        const QString shown = text(labels[i]);
        QVERIFY2(shown.contains(">" + values[i] + "<"), qPrintable(shown));
        QVERIFY(shown.contains(values[i] == "可用" ? "rgba(1,212,193,1)" : "rgba(255,95,95,1)"));
    }
    QCOMPARE(m_wizard->stepState(BasisInspectWidget::CameraStep),
             buttons[0].endsWith("Good") ? BasisInspectWidget::Passed : BasisInspectWidget::Failed);
    QCOMPARE(m_wizard->stepState(BasisInspectWidget::SoundStep), BasisInspectWidget::UnderTest);
    QVERIFY(!engineCalls("audio.stopRecordingDeviceTest").isEmpty());
}

void TestBasisInspectWidget::testAgainResets()
{
    m_engine->plug({{"cam", "c1", "Cam"}, {"mic", "m1", "Mic"}, {"spk", "s1", "Spk"}});
    toCamera();
    click("btnCaremaGood");
    click("btnMicGood");
    click("btnSoundClick");
    QCOMPARE(engineCalls("audio.startPlaybackDeviceTest").size(), 1);
    click("btnSoundGood");
    click("btnRetry");
    QCOMPARE(page("stackedWidget_2")->objectName(), QString("page_7"));
    QCOMPARE(page("stackedWidget_12")->objectName(), QString("pageStartTest"));
    for (int step = 0; step < 4; ++step)
        QCOMPARE(m_wizard->stepState(BasisInspectWidget::Step(step)), BasisInspectWidget::NotTested);
    QVERIFY(text("lbNetworkValue").contains("未知"));
    QVERIFY(m_wizard->findChild<QPushButton *>("btnStartTest")->isEnabled());
    QVERIFY(m_wizard->findChild<QLabel *>("lbStateText")->isHidden());
    // The network is graded again.
    click("btnStartTest");
    emit m_engine->sigNetworkQuality(4);
    QCOMPARE(text("lbNetworkStateText"), QString("网络状态糟糕"));
}

void TestBasisInspectWidget::closeStopsEverything_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("judged"); // judgements made before closing (the page shown)
    QTest::newRow("tests page, camera") << "btnTestClose" << 0;
    QTest::newRow("tests page, microphone") << "btnTestClose" << 1;
    QTest::newRow("result page close") << "btnResultClose" << 3;
    QTest::newRow("result page complete") << "btnComplete" << 3;
}

void TestBasisInspectWidget::closeStopsEverything()
{
    QFETCH(QString, button);
    QFETCH(int, judged);
    m_engine->plug({{"cam", "c1", "Cam"}, {"mic", "m1", "Mic"}, {"spk", "s1", "Spk"}});
    toCamera();
    const char *goods[] = {"btnCaremaGood", "btnMicGood", "btnSoundGood"};
    for (int i = 0; i < judged; ++i)
        click(goods[i]);
    m_engine->calls.clear();
    m_engine->rtc.clearCalls();
    QSignalSpy closed(m_wizard, &BasisInspectWidget::sigClose);
    click(button.toLatin1().constData());
    QCOMPARE(closed.count(), 1);
    QVERIFY(m_wizard->isHidden());
    QVERIFY(m_engine->calls.contains("stopSpeedTest"));
    QVERIFY(m_engine->calls.contains("stopPreview"));
    QCOMPARE(engineCalls("audio.stopPlaybackDeviceTest").size(), 1);
    QCOMPARE(engineCalls("audio.stopRecordingDeviceTest").size(), 1);
}

void TestBasisInspectWidget::boxPlacedByTheLinkStays()
{
    m_engine->plug({{"mic", "m1", "Mic"}});
    toCamera();
    click("btnCaremaGood");
    m_wizard->slotStateOpenUrl(QString()); // the kind from the page shown
    auto *tipsBox = m_wizard->findChild<MyToolTipsWidget *>();
    QVERIFY(tipsBox && tipsBox->isVisible());
    QLabel *link = m_wizard->findChild<QLabel *>("lbStateText");
    const QRect text(link->mapTo(m_wizard, QPoint(0, 0)), link->size());
    const QRect box = tipsBox->geometry();
    QCOMPARE(box.left() + box.width() / 2, text.right() - 34);
    QCOMPARE(box.bottom() + 1, text.top() - 3);

    link->move(link->pos() + QPoint(30, 10));
    m_wizard->slotStateOpenUrl("sound"); // hovered again while shown: it does not move
    QCOMPARE(tipsBox->geometry(), box);
    m_wizard->slotLabelLeave();
    QVERIFY(tipsBox->isHidden());
}

QTEST_MAIN(TestBasisInspectWidget)
#include "tst_basisinspectwidget.moc"
