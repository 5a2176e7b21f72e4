#include "log/tavrolog.h"
#include "loggedlines.h"
#include "testdatahome.h"
#include "testfiles.h"
#include "videorecordedmanager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Segments the real ffmpeg makes from its test source, one second each.
bool makeSegment(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
                 {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=duration=1:size=160x120:rate=10",
                  "-c:v", "libx264", "-preset", "ultrafast", "-y", path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// The video frames ffprobe reads from the file; -1 when it cannot read it.
int playableFrames(const QString &path)
{
    QProcess probe;
    probe.start("ffprobe",
                {"-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries", "stream=nb_read_packets",
                 "-of", "csv=p=0", path});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
        return -1;
    bool ok = false;
    const int frames = probe.readAllStandardOutput().trimmed().toInt(&ok);
    return ok ? frames : -1;
}

QStringList lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {"<no list>"};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class TestVideoRecordedManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void merge_data();
    void merge();
    void crashReportingCodeZeroKeepsSegments();
    void renameRetries_data();
    void renameRetries();
    void recordTime();
    void prepareKeepsOrClears();

private:
    // Lays out the segment folder: each name gets a copy of a real segment of
    // its kind (or a text file), one second older than the next.
    bool layOut(const QStringList &names);
    QString segmentFolder() const { return m_work->path() + "/videorecord/temp/"; }

    QTemporaryDir m_dataHome;
    QTemporaryDir m_sources; // real segments and ffmpeg stand-ins
    std::unique_ptr<QTemporaryDir> m_work; // fresh for each test
};

void TestVideoRecordedManager::initTestCase()
{
    QVERIFY(m_dataHome.isValid() && m_sources.isValid());
    qputenv("XDG_DATA_HOME", m_dataHome.path().toUtf8());
    removeAtExit(m_dataHome.path());
    TavroLog::instance()->start();
    QVERIFY(makeSegment(m_sources.filePath("segment.flv")));
    QVERIFY(makeSegment(m_sources.filePath("segment.mp4")));
    QVERIFY(writeTestScript(m_sources.filePath("ffmpeg-fails"), "exit 1"));
    QVERIFY(writeTestScript(m_sources.filePath("ffmpeg-crashes"), "echo done; kill -SEGV $$"));
}

void TestVideoRecordedManager::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
}

bool TestVideoRecordedManager::layOut(const QStringList &names)
{
    if (!QDir().mkpath(segmentFolder()))
        return false;
    QDateTime time = QDateTime::currentDateTime().addSecs(-100);
    for (const QString &name : names) {
        const QString path = segmentFolder() + name;
        const QString suffix = QFileInfo(name).suffix();
        const bool copied = suffix == "txt" ? QFile(path).open(QIODevice::WriteOnly)
                                            : QFile::copy(m_sources.filePath("segment." + suffix), path);
        QFile file(path);
        if (!copied || !file.open(QIODevice::ReadWrite) || !file.setFileTime(time, QFileDevice::FileModificationTime))
            return false;
        time = time.addSecs(1);
    }
    return true;
}

// Each segment below is a real one-second video; the oldest comes first.
void TestVideoRecordedManager::merge_data()
{
    QTest::addColumn<QStringList>("segments"); // empty: no folder at all
    QTest::addColumn<QString>("ffmpeg"); // empty: the real one
    QTest::addColumn<QStringList>("list"); // the concat list written, empty: none
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("error");
    QTest::addColumn<QStringList>("left"); // what the segment folder holds afterwards

    QTest::newRow("renamed, oldest first, merged")
        << QStringList {"room_1@a@b.flv", "room_1@c.mp4"} << QString()
        << QStringList {"file './room_1-a-b.flv'", "file './room_1-c.mp4'"} << true << 4 << QStringList {"<gone>"};
    QTest::newRow("a name with a quote and a colon merges")
        << QStringList {"it's one.mp4", "http:two.flv"} << QString()
        << QStringList {"file './it'\\''s one.mp4'", "file './http:two.flv'"} << true << 4 << QStringList {"<gone>"};
    QTest::newRow("a name with a line break is skipped")
        << QStringList {"bad\nname.mp4", "good.mp4"} << QString() << QStringList {"file './good.mp4'"} << true << 4
        << QStringList {"<gone>"};
    QTest::newRow("only text files") << QStringList {"notes.txt"} << QString() << QStringList() << false << 1
                                     << QStringList {"notes.txt"};
    QTest::newRow("no folder") << QStringList() << QString() << QStringList() << false << 3 << QStringList {"<gone>"};
    QTest::newRow("ffmpeg fails") << QStringList {"a.mp4", "b.mp4"} << "ffmpeg-fails"
                                  << QStringList {"file './a.mp4'", "file './b.mp4'"} << false << 5
                                  << QStringList {"a.mp4", "b.mp4", "filelist"};
    QTest::newRow("ffmpeg crashes") << QStringList {"a.mp4"} << "ffmpeg-crashes" << QStringList {"file './a.mp4'"}
                                    << false << 6 << QStringList {"a.mp4", "filelist"};
    QTest::newRow("no ffmpeg") << QStringList {"a.mp4"} << "no-such-ffmpeg" << QStringList {"file './a.mp4'"} << false
                               << 5 << QStringList {"a.mp4", "filelist"};
}

void TestVideoRecordedManager::merge()
{
    QFETCH(QStringList, segments);
    QFETCH(QString, ffmpeg);
    QFETCH(QStringList, list);
    QFETCH(bool, result);
    QFETCH(int, error);
    QFETCH(QStringList, left);

    if (!segments.isEmpty())
        QVERIFY(layOut(segments));
    VideoRecordedManager manager(segmentFolder(), ffmpeg.isEmpty() ? QString() : m_sources.filePath(ffmpeg));
    QSignalSpy finished(&manager, &VideoRecordedManager::sigStopVideoMerage);
    const QString output = m_work->filePath("lesson.mp4");

    manager.stopVideoRecorde(output);
    if (list.isEmpty())
        QVERIFY(!QFile::exists(segmentFolder() + "filelist"));
    else
        QCOMPARE(lines(segmentFolder() + "filelist"), list);
    QVERIFY(finished.count() == 1 || finished.wait(60000));
    QTest::qWait(50); // a second result would come now
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), result);
    QCOMPARE(int(finished.at(0).at(1).value<VideoRecorded::errorstatus>()), error);
    const QStringList kept = QDir(segmentFolder()).exists() ? QDir(segmentFolder()).entryList(QDir::Files, QDir::Name)
                                                            : QStringList {"<gone>"};
    QCOMPARE(kept, left);
    if (result)
        QCOMPARE(playableFrames(output), 10 * list.size()); // ten frames a segment
    else
        QVERIFY(!QFile::exists(output));
}

// Elsewhere a crashed ffmpeg may report exit code 0; here a crash always
// reports its signal, so the process's report is handed in directly.
void TestVideoRecordedManager::crashReportingCodeZeroKeepsSegments()
{
    QVERIFY(layOut({"a.mp4"}));
    VideoRecordedManager manager(segmentFolder());
    QSignalSpy finished(&manager, &VideoRecordedManager::sigStopVideoMerage);
    QVERIFY(QMetaObject::invokeMethod(&manager, "onFinished", Q_ARG(int, 0),
                                      Q_ARG(QProcess::ExitStatus, QProcess::CrashExit)));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(int(finished.at(0).at(1).value<VideoRecorded::errorstatus>()), 6);
    QVERIFY(QFile::exists(segmentFolder() + "a.mp4"));
}

// "a@b.mp4" cannot become "a-b.mp4" while a file of that name is in the way.
void TestVideoRecordedManager::renameRetries_data()
{
    QTest::addColumn<int>("clearedAtWait"); // 0: never
    QTest::addColumn<int>("waits");
    QTest::addColumn<int>("error");

    QTest::newRow("free after a few tries") << 3 << 3 << 4;
    QTest::newRow("free before the last try") << 19 << 19 << 4;
    QTest::newRow("never free") << 0 << 19 << 2;
}

void TestVideoRecordedManager::renameRetries()
{
    QFETCH(int, clearedAtWait);
    QFETCH(int, waits);
    QFETCH(int, error);

    QVERIFY(layOut({"a-b.mp4", "a@b.mp4"}));
    VideoRecordedManager manager(segmentFolder());
    int waited = 0;
    manager.setRenameWait([&](int ms) {
        QCOMPARE(ms, 1000);
        if (++waited == clearedAtWait)
            QFile::remove(segmentFolder() + "a-b.mp4");
    });
    QSignalSpy finished(&manager, &VideoRecordedManager::sigStopVideoMerage);

    const QStringList logged = loggedLines([&] { manager.stopVideoRecorde(m_work->filePath("lesson.mp4")); });
    QVERIFY(finished.count() == 1 || finished.wait(60000));
    QCOMPARE(waited, waits);
    QCOMPARE(int(finished.at(0).at(1).value<VideoRecorded::errorstatus>()), error);
    QCOMPARE(logged.contains("[action]<VideoRecordedManager::renameSegment> #stop video recorde error : rename "
                             "a@b.mp4 to a-b.mp4 failed."),
             error == 2);
}

void TestVideoRecordedManager::recordTime()
{
    VideoRecordedManager manager(segmentFolder());
    QCOMPARE(manager.readRecordTime(), 0);
    QVERIFY(manager.prepareRecordFolder(false));
    QCOMPARE(manager.readRecordTime(), 0);
    manager.writeRecordTime(125);
    QCOMPARE(manager.readRecordTime(), 125);
    manager.writeRecordTime(7);
    QCOMPARE(manager.readRecordTime(), 7);
    QFile file(segmentFolder() + "recirdetimer");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("12 minutes");
    file.close();
    QCOMPARE(manager.readRecordTime(), 0);
}

void TestVideoRecordedManager::prepareKeepsOrClears()
{
    VideoRecordedManager manager(segmentFolder());
    QVERIFY(manager.prepareRecordFolder(true)); // made when missing
    QVERIFY(layOut({"a.mp4", "b.flv"}));
    manager.writeRecordTime(125);

    QVERIFY(manager.prepareRecordFolder(true));
    QCOMPARE(QDir(segmentFolder()).entryList(QDir::Files, QDir::Name), QStringList({"a.mp4", "b.flv", "recirdetimer"}));
    QCOMPARE(manager.readRecordTime(), 125);

    QVERIFY(manager.prepareRecordFolder(false));
    QCOMPARE(QDir(segmentFolder()).entryList(QDir::Files), QStringList());
    QCOMPARE(manager.readRecordTime(), 0);
}

QTEST_MAIN(TestVideoRecordedManager)
#include "tst_videorecordedmanager.moc"
