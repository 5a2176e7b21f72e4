#include "agoradevicemanager.h"
#include "fakertcengine.h"
#include "fileplayoutcontrol.h"
#include "log/tavrolog.h"
#include "loggedlines.h"
#include "testdatahome.h"

#include <QtTest>

#include <climits>
#include <functional>
#include <memory>

namespace {

class RecordingFilePlayout : public FilePlayoutControl
{
public:
    QList<QByteArray> started;
    int stopped = 0;
    void startFilePlayout(const QByteArray &filePath) override { started << filePath; }
    void stopFilePlayout() override { ++stopped; }
};

enum class Kind { Input, Output, Video };

// The manager's three calls of one kind, reached alike.
struct KindCalls
{
    std::function<int(AgoraDeviceManager &)> count;
    std::function<void(AgoraDeviceManager &, int, QString &, QString &)> byIndex;
    std::function<QString(AgoraDeviceManager &)> currentId;
    std::function<bool(AgoraDeviceManager &, const QString &)> setCurrent;
};

KindCalls callsOf(Kind kind)
{
    switch (kind) {
    case Kind::Input:
        return {&AgoraDeviceManager::GetAudioInputCount, &AgoraDeviceManager::GetAudioInputByIndex,
                &AgoraDeviceManager::GetCurrentAudioInputID, [](AgoraDeviceManager &m, const QString &id) {
                    return m.SetCurrentAudioInput(id);
                }};
    case Kind::Output:
        return {&AgoraDeviceManager::GetAudioOutputCount, &AgoraDeviceManager::GetAudioOutputByIndex,
                &AgoraDeviceManager::GetCurrentAudioOutputID, [](AgoraDeviceManager &m, const QString &id) {
                    return m.SetCurrentAudioOutput(id);
                }};
    case Kind::Video:
        return {&AgoraDeviceManager::GetVideoCount, &AgoraDeviceManager::GetVideoByIndex,
                &AgoraDeviceManager::GetCurrentVideoID, [](AgoraDeviceManager &m, const QString &id) {
                    return m.SetCurrentVideo(id);
                }};
    }
    return {};
}

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestAgoraDeviceManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void beforeCreate();
    void failureTable_data();
    void failureTable();
    void createFailures_data();
    void createFailures();
    void secondCreateSeesAPluggedCamera();
    void indexOutsideTheListLeavesTheStrings_data();
    void indexOutsideTheListLeavesTheStrings();
    void nonAsciiNamesAndIdsRoundTrip();
    void unwrittenCurrentIdReadsEmpty();
    void speakerTestTakesTheWayItWasAskedFor();
    void microphoneTestAndVolumes();
    void withoutAudioInterfaceTestsAndVolumesDoNothing();

private:
    void plugTwoOfEach();

    std::unique_ptr<FakeRtcEngine> m_engine;
};

void TestAgoraDeviceManager::initTestCase()
{
    static TestDataHome dataHome;
    QVERIFY(dataHome.isValid());
    QCoreApplication::setApplicationName("TavroClient");
    TavroLog::instance()->start();
}

void TestAgoraDeviceManager::init()
{
    m_engine = std::make_unique<FakeRtcEngine>();
    QCOMPARE(m_engine->initialize({nullptr, "app"}), int(RtcOk));
}

void TestAgoraDeviceManager::plugTwoOfEach()
{
    m_engine->plugDevice(FakeRtcDeviceKind::Recording, "mic-0", "Microphone 0");
    m_engine->plugDevice(FakeRtcDeviceKind::Recording, "mic-1", "Microphone 1");
    m_engine->plugDevice(FakeRtcDeviceKind::Playback, "spk-0", "Speaker 0");
    m_engine->plugDevice(FakeRtcDeviceKind::Playback, "spk-1", "Speaker 1");
    m_engine->plugDevice(FakeRtcDeviceKind::Camera, "cam-0", "Camera 0");
    m_engine->plugDevice(FakeRtcDeviceKind::Camera, "cam-1", "Camera 1");
}

void TestAgoraDeviceManager::beforeCreate()
{
    AgoraDeviceManager manager;
    QString id = "unset";
    bool results[3] = {true, true, true};
    const QStringList lines = loggedLines([&] {
        QCOMPARE(manager.GetAudioInputCount(), 0);
        QCOMPARE(manager.GetAudioOutputCount(), 0);
        QCOMPARE(manager.GetVideoCount(), 0);
        QVERIFY(manager.GetCurrentAudioInputID().isEmpty());
        QVERIFY(manager.GetCurrentAudioOutputID().isEmpty());
        QVERIFY(manager.GetCurrentVideoID().isEmpty());
        results[0] = manager.SetCurrentAudioInput("mic-0");
        results[1] = manager.SetCurrentAudioOutput("spk-0");
        results[2] = manager.SetCurrentVideo("cam-0");
    });
    QVERIFY(!results[0] && !results[1] && !results[2]);
    QCOMPARE(lines,
             QStringList({"[warning]<AgoraDeviceManager::GetAudioInputCount> #AudioInCollection is null",
                          "[warning]<AgoraDeviceManager::GetAudioOutputCount> #GetAudioOutputCount Collection "
                          "is null",
                          "[warning]<AgoraDeviceManager::GetVideoCount> #GetVideoCount collection is null",
                          "[warning]<AgoraDeviceManager::SetCurrentAudioInput> #SetCurrentAudioInput error"}));
}

void TestAgoraDeviceManager::failureTable_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("lines");
    // Listings and answers of a working engine are information; only what
    // went wrong is a warning.
    const auto info = [](const QString &warningLine) {
        return QString(warningLine).replace("[warning]", "[info]");
    };

    const QString in = "[warning]<AgoraDeviceManager::GetAudioInputCount> #";
    const QString inIndex = "[warning]<AgoraDeviceManager::GetAudioInputByIndex> #";
    const QString inSet = "[warning]<AgoraDeviceManager::SetCurrentAudioInput> #";
    const QString inId = "[warning]<AgoraDeviceManager::GetCurrentAudioInputID> #";
    QTest::newRow("input, no collection")
        << Kind::Input << "none" << 0 << "untouched" << false << ""
        << QStringList {in + "AudioInCollection is null", inSet + "SetCurrentAudioInput error"};
    QTest::newRow("input, engine error") << Kind::Input << "error" << 2 << "untouched" << false << "mic-0"
                                         << QStringList {info(in + "getCount:2"), inIndex + "get audio input error",
                                                         inSet + "SetCurrentAudioInput error:-5",
                                                         info(inId + "getRecordingDevice:mic-0")};
    QTest::newRow("input, success") << Kind::Input << "ok" << 2 << "Microphone 1" << true << "mic-1"
                                    << QStringList {
                                           info(in + "getCount:2"),
                                           info(inIndex + "get audio input devicename:Microphone 1, deviceID:mic-1"),
                                           info(inSet + "SetCurrentAudioInput success"),
                                           info(inId + "getRecordingDevice:mic-1")};

    const QString out = "[warning]<AgoraDeviceManager::GetAudioOutputCount> #";
    const QString outIndex = "[warning]<AgoraDeviceManager::GetAudioOutputByIndex> #";
    const QString outSet = "[warning]<AgoraDeviceManager::SetCurrentAudioOutput> #";
    const QString outId = "[warning]<AgoraDeviceManager::GetCurrentAudioOutputID> #";
    QTest::newRow("output, no collection") << Kind::Output << "none" << 0 << "untouched" << false << ""
                                           << QStringList {out + "GetAudioOutputCount Collection is null"};
    QTest::newRow("output, engine error")
        << Kind::Output << "error" << 2 << "untouched" << false << "spk-0"
        << QStringList {info(out + "getCount:2"), outIndex + "GetAudioOutputByIndex error",
                        outSet + "SetCurrentAudioOutput error:-5", info(outId + "GetCurrentAudioOutputID:spk-0")};
    QTest::newRow("output, success")
        << Kind::Output << "ok" << 2 << "Speaker 1" << true << "spk-1"
        << QStringList {info(out + "getCount:2"),
                        info(outIndex + "GetAudioOutputByIndex deviceName:Speaker 1, deviceID:spk-1"),
                        info(outSet + "SetCurrentAudioOutput success"), info(outId + "GetCurrentAudioOutputID:spk-1")};

    const QString cam = "[warning]<AgoraDeviceManager::GetVideoCount> #";
    const QString camIndex = "[warning]<AgoraDeviceManager::GetVideoByIndex> #";
    const QString camSet = "[warning]<AgoraDeviceManager::SetCurrentVideo> #";
    const QString camId = "[warning]<AgoraDeviceManager::GetCurrentVideoID> #";
    QTest::newRow("video, no collection") << Kind::Video << "none" << 0 << "untouched" << false << ""
                                          << QStringList {cam + "GetVideoCount collection is null"};
    QTest::newRow("video, engine error") << Kind::Video << "error" << 2 << "untouched" << false << "cam-0"
                                         << QStringList {info(cam + "getCount:2"), camIndex + "GetVideoByIndex error",
                                                         camSet + "SetCurrentVideo error:-5",
                                                         info(camId + "GetCurrentVideoID:cam-0")};
    QTest::newRow("video, success") << Kind::Video << "ok" << 2 << "Camera 1" << true << "cam-1"
                                    << QStringList {info(cam + "getCount:2"),
                                                    info(camIndex + "deviceName:Camera 1, deviceID:cam-1"),
                                                    info(camSet + "SetCurrentVideo success"),
                                                    info(camId + "GetCurrentVideoID:cam-1")};
}

void TestAgoraDeviceManager::failureTable()
{
    QFETCH(Kind, kind);
    QFETCH(QString, situation);
    QFETCH(int, count);
    QFETCH(QString, name);
    QFETCH(bool, set);
    QFETCH(QString, current);
    QFETCH(QStringList, lines);

    plugTwoOfEach();
    const std::string collection = kind == Kind::Input ? "recordingCollection"
        : kind == Kind::Output                         ? "playbackCollection"
                                                       : "videoCollection";
    const std::string setter = kind == Kind::Input ? "audio.setRecordingDevice"
        : kind == Kind::Output                     ? "audio.setPlaybackDevice"
                                                   : "video.setDevice";
    if (situation == "none") {
        // No interface for the kind, so no collection either.
        m_engine->setInterfaceAvailable(
            kind == Kind::Video ? RtcInterfaceId::VideoDeviceManager : RtcInterfaceId::AudioDeviceManager, false);
    } else if (situation == "error") {
        m_engine->setResult(collection + ".getDevice", -1);
        m_engine->setResult(setter, RtcErrRefused);
    }
    AgoraDeviceManager manager;
    manager.Create(m_engine.get());
    const KindCalls calls = callsOf(kind);

    QString deviceName = "untouched";
    QString deviceId = "untouched";
    bool setResult = !set;
    QString currentId = "unset";
    QCOMPARE(calls.count(manager), count);
    const QStringList got = loggedLines([&] {
        calls.byIndex(manager, 1, deviceName, deviceId);
        setResult = calls.setCurrent(manager, kind == Kind::Input ? "mic-1" : kind == Kind::Output ? "spk-1" : "cam-1");
        currentId = calls.currentId(manager);
    });
    QCOMPARE(deviceName, name);
    QCOMPARE(deviceId == "untouched", name == "untouched");
    QCOMPARE(setResult, set);
    QCOMPARE(currentId, current);
    QCOMPARE(got, lines);
}

void TestAgoraDeviceManager::createFailures_data()
{
    const auto twice = [](const QString &line) {
        return QStringList {line, line};
    };
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("audioQueries");
    QTest::addColumn<int>("videoQueries");
    QTest::addColumn<int>("videoReleases");

    QTest::newRow("nothing missing") << "" << QStringList {} << 1 << 1 << 0;
    QTest::newRow("no audio collection at all")
        << "audio collections" << twice("[error]<AgoraDeviceManager::Create> #get Audio collection error") << 2 << 1
        << 0;
    QTest::newRow("no microphone collection only") << "recording collection" << QStringList {} << 1 << 1 << 0;
    QTest::newRow("no audio interface") << "audio interface"
                                        << twice(
                                               "[error]<AgoraDeviceManager::Create> #get AudioDeviceManager error:null")
                                        << 1 << 1 << 0;
    QTest::newRow("no camera collection")
        << "camera collection" << twice("[error]<AgoraDeviceManager::Create> #get Video collection error") << 1 << 2
        << 2;
    QTest::newRow("no video interface") << "video interface"
                                        << twice(
                                               "[error]<AgoraDeviceManager::Create> #get VideoDeviceManager error:null")
                                        << 1 << 1 << 0;
}

void TestAgoraDeviceManager::createFailures()
{
    QFETCH(QString, change);
    QFETCH(QStringList, lines);
    QFETCH(int, audioQueries);
    QFETCH(int, videoQueries);
    QFETCH(int, videoReleases);

    if (change == "audio collections" || change == "recording collection")
        m_engine->setCollectionAvailable(FakeRtcDeviceKind::Recording, false);
    if (change == "audio collections")
        m_engine->setCollectionAvailable(FakeRtcDeviceKind::Playback, false);
    if (change == "camera collection")
        m_engine->setCollectionAvailable(FakeRtcDeviceKind::Camera, false);
    if (change == "audio interface")
        m_engine->setInterfaceAvailable(RtcInterfaceId::AudioDeviceManager, false);
    if (change == "video interface")
        m_engine->setInterfaceAvailable(RtcInterfaceId::VideoDeviceManager, false);

    AgoraDeviceManager manager;
    // Twice: what failed in the first is asked for again, or not, in the second.
    QCOMPARE(loggedLines([&] {
                 manager.Create(m_engine.get());
                 manager.Create(m_engine.get());
             }),
             lines);
    int audio = 0;
    int video = 0;
    for (const FakeRtcCall &call : m_engine->calls())
        if (call.name == "queryInterface") {
            audio += call.args == std::vector<std::string> {"1"};
            video += call.args == std::vector<std::string> {"2"};
        }
    QCOMPARE(audio, audioQueries);
    QCOMPARE(video, videoQueries);
    QCOMPARE(m_engine->callCount("video.release"), videoReleases);
    QCOMPARE(m_engine->callCount("audio.release"), 0);
}

void TestAgoraDeviceManager::secondCreateSeesAPluggedCamera()
{
    m_engine->plugDevice(FakeRtcDeviceKind::Camera, "cam-0", "Camera 0");
    AgoraDeviceManager manager;
    manager.Create(m_engine.get());
    QCOMPARE(manager.GetVideoCount(), 1);
    m_engine->plugDevice(FakeRtcDeviceKind::Camera, "cam-usb", "USB camera");
    QCOMPARE(manager.GetVideoCount(), 1);
    manager.Create(m_engine.get());
    QCOMPARE(manager.GetVideoCount(), 2);
    QString name;
    QString id;
    manager.GetVideoByIndex(1, name, id);
    QCOMPARE(name, QString("USB camera"));
    // Every collection handed out was given back.
    QCOMPARE(m_engine->callCount("videoCollection.release"), 1);
}

void TestAgoraDeviceManager::indexOutsideTheListLeavesTheStrings_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("lines");
    const QString in = "[info]<AgoraDeviceManager::GetAudioInputCount> #getCount:2";
    const QString out = "[info]<AgoraDeviceManager::GetAudioOutputCount> #getCount:2";
    const QString cam = "[info]<AgoraDeviceManager::GetVideoCount> #getCount:2";
    // An index at or past the count stops in the manager; a negative one is
    // passed on and refused by the engine.
    QTest::newRow("input, count") << Kind::Input << 2 << QStringList {in};
    QTest::newRow("input, -1") << Kind::Input << -1
                               << QStringList {in,
                                               "[warning]<AgoraDeviceManager::GetAudioInputByIndex> #get audio "
                                               "input error"};
    QTest::newRow("output, count + 1") << Kind::Output << 3 << QStringList {out};
    QTest::newRow("output, INT_MIN") << Kind::Output << INT_MIN
                                     << QStringList {out,
                                                     "[warning]<AgoraDeviceManager::GetAudioOutputByIndex> "
                                                     "#GetAudioOutputByIndex error"};
    QTest::newRow("video, count") << Kind::Video << 2 << QStringList {cam};
    QTest::newRow("video, -1") << Kind::Video << -1
                               << QStringList {cam,
                                               "[warning]<AgoraDeviceManager::GetVideoByIndex> #GetVideoByIndex "
                                               "error"};
}

void TestAgoraDeviceManager::indexOutsideTheListLeavesTheStrings()
{
    QFETCH(Kind, kind);
    QFETCH(int, index);
    QFETCH(QStringList, lines);
    plugTwoOfEach();
    AgoraDeviceManager manager;
    manager.Create(m_engine.get());
    QString name = "old name";
    QString id = "old id";
    QCOMPARE(loggedLines([&] { callsOf(kind).byIndex(manager, index, name, id); }), lines);
    QCOMPARE(name, QString("old name"));
    QCOMPARE(id, QString("old id"));
}

void TestAgoraDeviceManager::nonAsciiNamesAndIdsRoundTrip()
{
    const QString name = QString::fromUtf8("Caméra 摄像头 😀");
    const QString id = QString::fromUtf8("usb#摄像头#1");
    m_engine->plugDevice(FakeRtcDeviceKind::Camera, "cam-0", "Camera 0");
    m_engine->plugDevice(FakeRtcDeviceKind::Camera, id.toStdString(), name.toStdString());
    AgoraDeviceManager manager;
    manager.Create(m_engine.get());
    QString gotName;
    QString gotId;
    manager.GetVideoByIndex(1, gotName, gotId);
    QCOMPARE(gotName, name);
    QCOMPARE(gotId, id);
    QVERIFY(manager.SetCurrentVideo(gotId));
    QCOMPARE(m_engine->currentDevice(FakeRtcDeviceKind::Camera), id.toStdString());
    QCOMPARE(manager.GetCurrentVideoID(), id);
}

void TestAgoraDeviceManager::unwrittenCurrentIdReadsEmpty()
{
    plugTwoOfEach();
    // The engine answers an error and writes nothing into the buffer.
    m_engine->setResult("audio.getPlaybackDevice", RtcErrFailed);
    AgoraDeviceManager manager;
    manager.Create(m_engine.get());
    QCOMPARE(manager.GetCurrentAudioOutputID(), QString());
    QCOMPARE(manager.GetCurrentAudioInputID(), QString("mic-0"));
}

void TestAgoraDeviceManager::speakerTestTakesTheWayItWasAskedFor()
{
    plugTwoOfEach();
    RecordingFilePlayout playout;
    AgoraDeviceManager manager;
    manager.setFilePlayoutControl(&playout);
    manager.Create(m_engine.get());
    const QString path = QString::fromUtf8("/opt/orbi/声音/cup.wav");

    manager.TestAudioOutput(path, true);
    QCOMPARE(playout.started, QList<QByteArray> {path.toUtf8()});
    QCOMPARE(m_engine->callCount("audio.startPlaybackDeviceTest"), 0);
    manager.StopAudioOutput(false);
    QCOMPARE(playout.stopped, 0);
    QCOMPARE(m_engine->callCount("audio.stopPlaybackDeviceTest"), 1);
    manager.StopAudioOutput(true);
    QCOMPARE(playout.stopped, 1);

    manager.TestAudioOutput(path, false);
    QVERIFY(m_engine->isPlaybackTestRunning());
    QCOMPARE(QString::fromStdString(m_engine->playbackTestFile()), path);
    QCOMPARE(playout.started.size(), 1);
}

void TestAgoraDeviceManager::microphoneTestAndVolumes()
{
    plugTwoOfEach();
    AgoraDeviceManager manager;
    manager.Create(m_engine.get());
    manager.TestAudioInput();
    QVERIFY(m_engine->isRecordingTestRunning());
    QCOMPARE(m_engine->recordingTestIntervalMs(), 200);
    manager.StopAudioInput();
    QVERIFY(!m_engine->isRecordingTestRunning());

    manager.SetAudioInputVolume(128);
    manager.SetAudioOutputVolume(64);
    QCOMPARE(manager.GetAudioInputVolume(), 128);
    QCOMPARE(manager.GetAudioOutputVolume(), 64);
    QCOMPARE(m_engine->deviceVolume(FakeRtcDeviceKind::Recording), 128);
}

void TestAgoraDeviceManager::withoutAudioInterfaceTestsAndVolumesDoNothing()
{
    m_engine->setInterfaceAvailable(RtcInterfaceId::AudioDeviceManager, false);
    RecordingFilePlayout playout;
    AgoraDeviceManager manager;
    manager.setFilePlayoutControl(&playout);
    manager.Create(m_engine.get());
    m_engine->clearCalls();
    manager.TestAudioInput();
    manager.StopAudioInput();
    manager.TestAudioOutput("cup.wav", true);
    manager.TestAudioOutput("cup.wav", false);
    manager.StopAudioOutput(true);
    manager.SetAudioInputVolume(10);
    QCOMPARE(manager.GetAudioInputVolume(), 0);
    QCOMPARE(manager.GetAudioOutputVolume(), 0);
    QVERIFY(m_engine->calls().empty());
    QVERIFY(playout.started.isEmpty());
    QCOMPARE(playout.stopped, 0);
}

QTEST_GUILESS_MAIN(TestAgoraDeviceManager)
#include "tst_agoradevicemanager.moc"
