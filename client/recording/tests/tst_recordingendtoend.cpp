// The recorder controller linked to our recorder program, which records
// ffmpeg's test picture: two segments across a pause, merged by the real
// ffmpeg into one playable MP4.
#include "localclientwrapper.h"
#include "log/tavrolog.h"
#include "testdatahome.h"
#include "videorecordedmanager.h"
#include "zorviobscontroller.h"

#include <QDir>
#include <QLocalServer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestRecordingEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void twoSegmentsAcrossAPauseMergeIntoOneVideo();
    void stopRightAfterStartKeepsAPlayableSegment();
    void segmentThatDoesNotPlayIsDroppedAndReported_data();
    void segmentThatDoesNotPlayIsDroppedAndReported();
    void cleanupTestCase();

private:
    // Starts our recorder program under serverName; true once it listens.
    static bool startRecorder(QProcess &recorder, const QString &serverName, const QStringList &options);
    static void endRecorder(QProcess &recorder, const QString &serverName);
    // Waits until the recorder has handled everything sent so far: it answers a
    // message only once it is done with the one before.
    static bool recorderDone(const QString &serverName);
    // The width, height and packet count of a video's first video stream.
    static QStringList videoFacts(const QString &file);

    QTemporaryDir m_dataHome;
    QProcess m_recorder;
    QString m_serverName;
};

void TestRecordingEndToEnd::initTestCase()
{
    QVERIFY(m_dataHome.isValid());
    qputenv("XDG_DATA_HOME", m_dataHome.path().toUtf8());
    removeAtExit(m_dataHome.path());
    TavroLog::instance()->start();
    m_serverName = QStringLiteral("orbi-test-recorder-e2e-%1").arg(QCoreApplication::applicationPid());
    QVERIFY(startRecorder(m_recorder, m_serverName, {}));
}

void TestRecordingEndToEnd::cleanupTestCase()
{
    endRecorder(m_recorder, m_serverName);
}

bool TestRecordingEndToEnd::startRecorder(QProcess &recorder, const QString &serverName, const QStringList &options)
{
    recorder.setProcessChannelMode(QProcess::ForwardedChannels);
    recorder.start(RECORDER, QStringList {"--server", serverName, "--test-source"} + options);
    if (!recorder.waitForStarted())
        return false;
    LocalClientWrapper probe;
    return QTest::qWaitFor([&] { return probe.testConnect(serverName, 1); }, 20000);
}

void TestRecordingEndToEnd::endRecorder(QProcess &recorder, const QString &serverName)
{
    recorder.terminate();
    if (!recorder.waitForFinished(10000))
        recorder.kill();
    // A recorder ended by a signal leaves its socket file behind.
    QLocalServer::removeServer(serverName);
}

bool TestRecordingEndToEnd::recorderDone(const QString &serverName)
{
    LocalClientWrapper sync;
    // A stop may take the recorder up to twice its stuck limit (a first frame,
    // then the segment's end); on a busy machine both take seconds.
    sync.setIoTimeoutMs(150000);
    return sync.synchSendDataToServerWithAck(serverName, "{\"command\":\"sync\"}", 30);
}

void TestRecordingEndToEnd::twoSegmentsAcrossAPauseMergeIntoOneVideo()
{
    const QString segments = m_dataHome.filePath("videorecord/temp/");
    VideoRecordedManager store(segments);
    QVERIFY(store.prepareRecordFolder(false));

    LocalClientWrapper link;
    QSignalSpy sent(&link, &LocalClientWrapper::signal_sendresult);
    ZorviOBSController controller;
    controller.setLink(&link, m_serverName);
    QSignalSpy failed(&controller, &ZorviOBSController::signal_startRecordFailed);
    controller.config("test", store.tempPath(), 0, 0, 0, 320, 240, 320, 240, 10, QString(), QString());

    for (int segment = 1; segment <= 2; ++segment) {
        QVERIFY(controller.startRecord());
        QTest::qWait(1500);
        controller.stopRecord(); // a pause
        QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 1 + 2 * segment, 20000);
        QVERIFY(recorderDone(m_serverName));
    }
    for (const QList<QVariant> &result : sent)
        QCOMPARE(result.at(1).toInt(), int(LocalClientWrapper::Acknowledged));
    const QStringList segmentFiles = QDir(segments).entryList({"*.mp4"}, QDir::Files);
    QCOMPARE(segmentFiles.size(), 2);
    QCOMPARE(failed.count(), 0);
    // How many frames a segment holds depends on how busy the machine is;
    // the merge must keep every one of them.
    int segmentFrames = 0;
    for (const QString &file : segmentFiles) {
        const int frames = videoFacts(QDir(segments).filePath(file)).value(2).toInt();
        QVERIFY2(frames >= 1, qPrintable(file));
        segmentFrames += frames;
    }

    QSignalSpy merged(&store, &VideoRecordedManager::sigStopVideoMerage);
    const QString output = m_dataHome.filePath("lesson.mp4");
    store.stopVideoRecorde(output);
    QVERIFY(merged.count() == 1 || merged.wait(60000));
    QCOMPARE(merged.at(0).at(0).toBool(), true);

    const QStringList facts = videoFacts(output);
    QCOMPARE(facts.value(0), QString("320"));
    QCOMPARE(facts.value(1), QString("240"));
    QCOMPARE(facts.value(2).toInt(), segmentFrames);
}

void TestRecordingEndToEnd::stopRightAfterStartKeepsAPlayableSegment()
{
    const QString segments = m_dataHome.filePath("quick/");
    QVERIFY(QDir().mkpath(segments));
    LocalClientWrapper link;
    QSignalSpy sent(&link, &LocalClientWrapper::signal_sendresult);
    ZorviOBSController controller;
    controller.setLink(&link, m_serverName);
    controller.config("test", segments, 0, 0, 0, 320, 240, 320, 240, 10, QString(), QString());
    QVERIFY(controller.startRecord());
    controller.stopRecord();
    QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 3, 20000);
    QVERIFY(recorderDone(m_serverName));
    const QStringList files = QDir(segments).entryList({"*.mp4"}, QDir::Files);
    QCOMPARE(files.size(), 1);
    const QStringList facts = videoFacts(QDir(segments).filePath(files.first()));
    QVERIFY2(facts.value(2).toInt() >= 1, qPrintable(facts.join(',')));
}

void TestRecordingEndToEnd::segmentThatDoesNotPlayIsDroppedAndReported_data()
{
    // What a stand-in for ffmpeg does once it has made its output file.
    QTest::addColumn<QByteArray>("ffmpeg");
    QTest::newRow("no frame by the stop") << QByteArray("echo frame=0\nhead -c 1 >/dev/null\n");
    QTest::newRow("no end after the stop") << QByteArray("echo frame=3\nexec sleep 600\n");
    QTest::newRow("failed at the end") << QByteArray("echo frame=3\nhead -c 1 >/dev/null\nexit 1\n");
}

void TestRecordingEndToEnd::segmentThatDoesNotPlayIsDroppedAndReported()
{
    QFETCH(QByteArray, ffmpeg);
    const QString program = m_dataHome.filePath("stand-in-ffmpeg");
    QFile script(program);
    QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("#!/bin/sh\nfor output; do :; done\n: > \"$output\"\n" + ffmpeg);
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcess recorder;
    const QString serverName = m_serverName + QStringLiteral("-stand-in");
    QVERIFY(startRecorder(recorder, serverName, {"--ffmpeg", program, "--stuck-after-ms", "300"}));
    const auto ended = qScopeGuard([&] { endRecorder(recorder, serverName); });

    const QString segments = m_dataHome.filePath(QStringLiteral("dropped %1/").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(segments));
    LocalClientWrapper link;
    QSignalSpy sent(&link, &LocalClientWrapper::signal_sendresult);
    ZorviOBSController controller;
    controller.setLink(&link, serverName);
    QSignalSpy failed(&controller, &ZorviOBSController::signal_startRecordFailed);
    controller.config("test", segments, 0, 0, 0, 320, 240, 320, 240, 10, QString(), QString());
    QVERIFY(controller.startRecord());
    controller.stopRecord();
    QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 3, 20000);
    QVERIFY(recorderDone(serverName));
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
    QCOMPARE(failed.first().first().toInt(), int(ZorviOBSController::RecorderFailed));
    QCOMPARE(QDir(segments).entryList(QDir::Files), QStringList());
}

QStringList TestRecordingEndToEnd::videoFacts(const QString &file)
{
    QProcess probe;
    probe.start("ffprobe",
                {"-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                 "stream=width,height,nb_read_packets", "-of", "csv=p=0", file});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
        return {};
    return QString::fromLatin1(probe.readAllStandardOutput()).trimmed().split(',');
}

QTEST_MAIN(TestRecordingEndToEnd)
#include "tst_recordingendtoend.moc"
