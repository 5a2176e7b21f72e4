#include "linuxrtcengine.h"
#include "rtcdevicesettings.h"
#include "session/apppaths.h"
#include "session/settings.h"
#include "testdatahome.h"
#include "testdevices.h"

#include <QtTest>

#include <memory>

class TestRtcDeviceSettings : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void settingsPickTheDevicesAtStart_data();
    void settingsPickTheDevicesAtStart();

private:
    std::unique_ptr<TestDataHome> m_home;
};

void TestRtcDeviceSettings::init()
{
    QCoreApplication::setApplicationName("TavroClient");
    m_home = std::make_unique<TestDataHome>();
    QVERIFY(m_home->isValid());
}

void TestRtcDeviceSettings::cleanup()
{
    m_home.reset();
}

void TestRtcDeviceSettings::settingsPickTheDevicesAtStart_data()
{
    QTest::addColumn<QVariant>("camera");
    QTest::addColumn<QVariant>("microphone");
    QTest::addColumn<QString>("chosenCamera");
    QTest::addColumn<QString>("chosenMicrophone");
    QTest::newRow("test pattern and tone by name")
        << QVariant("Test pattern") << QVariant("Tone microphone") << "testpattern"
        << "tone";
    QTest::newRow("by id") << QVariant("testpattern") << QVariant("tone") << "testpattern"
                           << "tone";
    QTest::newRow("not set: the first camera, no tone") << QVariant() << QVariant() << "/dev/video0"
                                                        << "";
    QTest::newRow("a camera not listed: the first") << QVariant("Unplugged camera") << QVariant() << "/dev/video0"
                                                    << "";
}

void TestRtcDeviceSettings::settingsPickTheDevicesAtStart()
{
    QFETCH(QVariant, camera);
    QFETCH(QVariant, microphone);
    QFETCH(QString, chosenCamera);
    QFETCH(QString, chosenMicrophone);
    if (camera.isValid())
        writeSetting(userSettingsFile(), "Rtc", "camera", camera);
    if (microphone.isValid())
        writeSetting(userSettingsFile(), "Rtc", "microphone", microphone);

    const RtcDeviceSettings settings = readRtcDeviceSettings();
    QCOMPARE(settings.camera, camera.toString());
    QCOMPARE(settings.microphone, microphone.toString());

    LinuxRtcEngineOptions options;
    options.camera = settings.camera.toStdString();
    options.microphone = settings.microphone.toStdString();
    // A machine with one camera of its own, listed before the test pattern,
    // and no sound card.
    options.cameraProviders
        = {std::make_shared<ListedCameraProvider>(std::vector<capture::DeviceInfo> {{"/dev/video0", "Desk camera"}}),
           std::make_shared<capture::TestPatternCameraProvider>()};
    if (settings.microphone.isEmpty())
        options.audioProviders = {std::make_shared<RecordingSpeakerProvider>()};
    std::unique_ptr<RtcEngine> engine = createLinuxRtcEngine(options);
    QCOMPARE(engine->initialize({nullptr, "app"}), int(RtcOk));
    RtcVideoDeviceManager *video = nullptr;
    RtcAudioDeviceManager *audio = nullptr;
    QCOMPARE(rtcQueryInterface(*engine, RtcInterfaceId::VideoDeviceManager, &video), int(RtcOk));
    QCOMPARE(rtcQueryInterface(*engine, RtcInterfaceId::AudioDeviceManager, &audio), int(RtcOk));
    char id[kRtcDeviceBufferSize] = {};
    video->getDevice(id);
    QCOMPARE(QString::fromUtf8(id), chosenCamera);
    audio->getRecordingDevice(id);
    QCOMPARE(QString::fromUtf8(id), chosenMicrophone);
    engine->release();
}

QTEST_GUILESS_MAIN(TestRtcDeviceSettings)
#include "tst_rtcdevicesettings.moc"
