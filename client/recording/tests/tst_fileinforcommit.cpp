#include "copyfilethread.h"
#include "fakeopenfileprobe.h"
#include "filecopy.h"
#include "fileinforcommit.h"
#include "lessonservices.h"
#include "linuxopenfileprobe.h"
#include "servicetestkit.h"
#include "testdatahome.h"
#include "testfiles.h"
#include "videotestkit.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(HttpReply)

namespace {

const QString kAdmin = QStringLiteral("/durazud/service_admin_platform/");
const QString kRoom = QStringLiteral("R1001");
constexpr int kWaitMs = 30000;

HttpReply classStatus(int status)
{
    return HttpReply::json(QStringLiteral(R"({"code":100,"data":{"status":%1,"duration":40}})").arg(status).toUtf8());
}

QList<HttpReply> answers(int count, const QByteArray &answer)
{
    QList<HttpReply> replies;
    for (int i = 0; i < count; ++i)
        replies << HttpReply::json(answer);
    return replies;
}

QList<HttpReply> refusals(int count)
{
    return answers(count, R"({"code":102,"message":"busy"})");
}

} // namespace

class TestFileInforCommit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void collectionMovesRenamesBackAndRegisters();
    void lastVideoOfARoom_data();
    void lastVideoOfARoom();
    void smallVideoIsDeletedUnregistered_data();
    void smallVideoIsDeletedUnregistered();
    void registrationAnswers_data();
    void registrationAnswers();
    void failingClassStatusEndsAsStateOne();
    void writtenVideoWaitsForItsWriter();
    void failedMoveKeepsItsSource_data();
    void failedMoveKeepsItsSource();
    void copyCutOffLeavesNothing_data();
    void copyCutOffLeavesNothing();

private:
    std::unique_ptr<FileInforCommit> makeCommit(const OpenFileProbe *probe = nullptr);
    QString workPath(const QString &name) const { return m_work->filePath(name); }
    QString videoPath(const QString &name) const { return m_videos->filePath(name); }
    QString videoDir() const { return m_videos->path() + QLatin1Char('/'); }

    TestDataHome m_home;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<QTemporaryDir> m_videos;
    std::unique_ptr<LessonServices> m_services;
};

void TestFileInforCommit::initTestCase()
{
    QVERIFY(m_home.isValid());
}

void TestFileInforCommit::init()
{
    m_data = std::make_unique<QTemporaryDir>();
    m_work = std::make_unique<QTemporaryDir>();
    m_videos = std::make_unique<QTemporaryDir>();
    QString error;
    m_services = startForClient(m_data->path(), &error);
    QVERIFY2(m_services, qPrintable(error));
}

void TestFileInforCommit::cleanup()
{
    m_services.reset();
}

std::unique_ptr<FileInforCommit> TestFileInforCommit::makeCommit(const OpenFileProbe *probe)
{
    FileInforCommit::Options options;
    options.workDir = m_work->path();
    options.videoDir = videoDir();
    options.probe = probe;
    options.tickMs = 10;
    options.busyRetryMs = 50;
    return std::make_unique<FileInforCommit>(options);
}

void TestFileInforCommit::collectionMovesRenamesBackAndRegisters()
{
    const QByteArray first = videoBytes(200 * 1024, 1);
    const QByteArray second = videoBytes(150 * 1024, 2);
    const QByteArray interrupted = videoBytes(180 * 1024, 3);
    QVERIFY(writeTestFile(workPath("R1001@1.flv"), first));
    QVERIFY(writeTestFile(workPath("A_B@1.flv"), second));
    QVERIFY(writeTestFile(workPath("@bad.flv"), second));
    QVERIFY(writeTestFile(videoPath("R1001@0.flv_comite"), interrupted));
    auto commit = makeCommit();
    QSignalSpy announced(commit.get(), &FileInforCommit::sigStartCommitFile);
    QTRY_COMPARE_WITH_TIMEOUT(announced.count(), 3, kWaitMs);
    QTest::qWait(100);

    QSet<QString> seen;
    for (const QList<QVariant> &signal : announced) {
        QCOMPARE(signal[2].toString(), videoDir());
        QCOMPARE(signal[3].toLongLong(), QFileInfo(videoPath(signal[1].toString())).size());
        seen << signal[0].toString() + " " + signal[1].toString();
    }
    QCOMPARE(seen, (QSet<QString> {"R1001 R1001@0.flv", "R1001 R1001@1.flv", "A|B A_B@1.flv"}));
    QCOMPARE(announced.count(), 3);
    QVERIFY(commit->isAllFinished());
    QCOMPARE(QDir(m_work->path()).entryList(QDir::Files), QStringList {"@bad.flv"});
    QVERIFY(readTestFile(videoPath("R1001@0.flv")) == interrupted);
    QVERIFY(readTestFile(videoPath("R1001@1.flv")) == first);
    QVERIFY(readTestFile(videoPath("A_B@1.flv")) == second);
    const QJsonObject registered = courseVideoState(*m_services, "A|B", "A_B@1.flv");
    QCOMPARE(registered.value("registered").toBool(), true);
    QCOMPARE(registered.value("size").toInt(), second.size());
}

void TestFileInforCommit::lastVideoOfARoom_data()
{
    QTest::addColumn<bool>("atClassEnd"); // queued by addRoomFiles, else by the collection
    QTest::addColumn<bool>("classOver");
    QTest::addColumn<int>("serviceStatus");
    QTest::addColumn<bool>("isLast");
    // The service's answer would say otherwise: no status query is made.
    QTest::newRow("queued at class end") << true << true << 1 << true;
    QTest::newRow("queued at the end of a class not over") << true << false << 2 << true;
    QTest::newRow("collected, class over") << false << false << 2 << true;
    QTest::newRow("collected, class running") << false << false << 1 << false;
}

void TestFileInforCommit::lastVideoOfARoom()
{
    QFETCH(bool, atClassEnd);
    QFETCH(bool, classOver);
    QFETCH(int, serviceStatus);
    QFETCH(bool, isLast);
    m_services->queueReplies(kAdmin + "getClassLiveStatus", {classStatus(serviceStatus)});
    std::unique_ptr<FileInforCommit> commit;
    if (atClassEnd)
        commit = makeCommit();
    QVERIFY(writeTestFile(videoPath("R1001@1.flv"), videoBytes(200 * 1024, 1)));
    QVERIFY(writeTestFile(videoPath("R1001@2.flv"), videoBytes(200 * 1024, 2)));
    if (atClassEnd) {
        commit->addRoomFiles(kRoom, classOver, true);
        commit->addRoomFiles(kRoom, classOver, true);
    } else {
        commit = makeCommit();
    }
    QCOMPARE(commit->records().size(), size_t(2));
    QTRY_VERIFY_WITH_TIMEOUT(commit->isAllFinished(), kWaitMs);
    QCOMPARE(courseVideoState(*m_services, kRoom, "R1001@1.flv").value("isLast").toBool(), false);
    QCOMPARE(courseVideoState(*m_services, kRoom, "R1001@2.flv").value("isLast").toBool(), isLast);
}

void TestFileInforCommit::smallVideoIsDeletedUnregistered_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("registered");
    QTest::newRow("50 KB") << 50 * 1024 << false;
    QTest::newRow("102400 bytes") << 102400 << false;
    QTest::newRow("102401 bytes") << 102401 << true;
}

void TestFileInforCommit::smallVideoIsDeletedUnregistered()
{
    QFETCH(int, size);
    QFETCH(bool, registered);
    QVERIFY(writeTestFile(videoPath("R1001@1.flv"), videoBytes(size, 1)));
    auto commit = makeCommit();
    QSignalSpy announced(commit.get(), &FileInforCommit::sigStartCommitFile);
    QTRY_VERIFY_WITH_TIMEOUT(commit->isAllFinished(), kWaitMs);
    QCOMPARE(announced.count(), int(registered));
    QCOMPARE(QFile::exists(videoPath("R1001@1.flv")), registered);
    QCOMPARE(courseVideoState(*m_services, kRoom, "R1001@1.flv").value("registered").toBool(), registered);
}

void TestFileInforCommit::registrationAnswers_data()
{
    QTest::addColumn<QList<HttpReply>>("replies");
    QTest::addColumn<bool>("failsFirst");
    // Every answer says so: no later attempt can pass for the registration.
    QTest::newRow("registered before") << answers(7, R"({"code":30001})") << false;
    // One attempt and six more from the budget, then a retry prompt.
    QTest::newRow("refused seven times") << refusals(7) << true;
}

void TestFileInforCommit::registrationAnswers()
{
    QFETCH(QList<HttpReply>, replies);
    QFETCH(bool, failsFirst);
    m_services->queueReplies(kAdmin + "uploadCourseVideoInfo", replies);
    QVERIFY(writeTestFile(videoPath("R1001@1.flv"), videoBytes(200 * 1024, 1)));
    auto commit = makeCommit();
    QSignalSpy announced(commit.get(), &FileInforCommit::sigStartCommitFile);
    QSignalSpy retry(commit.get(), &FileInforCommit::sigRetry);
    if (failsFirst) {
        QVERIFY(retry.wait(kWaitMs));
        QTest::qWait(100);
        QCOMPARE(retry.count(), 1);
        QCOMPARE(announced.count(), 0);
        QVERIFY(!commit->isAllFinished());
        commit->restartTasks();
    }
    QVERIFY(announced.count() == 1 || announced.wait(kWaitMs));
    QCOMPARE(announced.first(), QVariantList({kRoom, "R1001@1.flv", videoDir(), qint64(200 * 1024)}));
    QVERIFY(commit->isAllFinished());
    QVERIFY(QFile::exists(videoPath("R1001@1.flv")));
}

void TestFileInforCommit::failingClassStatusEndsAsStateOne()
{
    // Seven failures use the budget up; a query after them would hear "over".
    QList<HttpReply> replies = refusals(7);
    replies << classStatus(2);
    m_services->queueReplies(kAdmin + "getClassLiveStatus", replies);
    QVERIFY(writeTestFile(videoPath("R1001@1.flv"), videoBytes(200 * 1024, 1)));
    auto commit = makeCommit();
    QSignalSpy retry(commit.get(), &FileInforCommit::sigRetry);
    QVERIFY(retry.wait(kWaitMs));
    QCOMPARE(commit->records().front()->classState, 1);
    QVERIFY(!commit->isAllFinished());
    commit->restartTasks();
    QTRY_VERIFY_WITH_TIMEOUT(commit->isAllFinished(), kWaitMs);
    const QJsonObject video = courseVideoState(*m_services, kRoom, "R1001@1.flv");
    QCOMPARE(video.value("registered").toBool(), true);
    QCOMPARE(video.value("isLast").toBool(), false);
}

void TestFileInforCommit::writtenVideoWaitsForItsWriter()
{
    const QString path = videoPath("R1001@1.flv");
    QVERIFY(writeTestFile(path, videoBytes(200 * 1024, 1)));
    // A writer that appends its last words to the open file when told, then ends.
    QProcess writer;
    writer.start("/bin/sh", {"-c", R"(exec 3>>"$0" && echo ready && read line && printf %s "$line" >&3)", path});
    QVERIFY(writer.waitForReadyRead(10000));
    LinuxOpenFileProbe probe;
    auto commit = makeCommit(&probe);
    QSignalSpy announced(commit.get(), &FileInforCommit::sigStartCommitFile);
    // Many rounds of the busy pause; none of them registers it or uses the budget.
    QTest::qWait(1000);
    QCOMPARE(announced.count(), 0);
    QCOMPARE(commit->records().front()->retriesLeft, FileInforRecord::kRetryBudget);

    writer.write("tail\n");
    QVERIFY(writer.waitForFinished(10000));
    QVERIFY(announced.wait(kWaitMs));
    QCOMPARE(announced.first().at(3).toLongLong(), qint64(200 * 1024 + 4));
    QCOMPARE(courseVideoState(*m_services, kRoom, "R1001@1.flv").value("size").toInt(), 200 * 1024 + 4);
}

void TestFileInforCommit::failedMoveKeepsItsSource_data()
{
    QTest::addColumn<bool>("renameFirst");
    QTest::addColumn<QString>("copy"); // "real", "fails" or "short"
    QTest::addColumn<bool>("targetThere");
    QTest::addColumn<bool>("stillWritten");
    QTest::addColumn<bool>("moved");
    QTest::newRow("renamed") << true << "real" << false << false << true;
    QTest::newRow("copied") << false << "real" << false << false << true;
    QTest::newRow("a video of that name there") << true << "real" << true << false << false;
    QTest::newRow("copy fails") << false << "fails" << false << false << false;
    QTest::newRow("copy comes out short") << false << "short" << false << false << false;
    QTest::newRow("still written, so not copied") << false << "real" << false << true << false;
}

void TestFileInforCommit::failedMoveKeepsItsSource()
{
    QFETCH(bool, renameFirst);
    QFETCH(QString, copy);
    QFETCH(bool, targetThere);
    QFETCH(bool, stillWritten);
    QFETCH(bool, moved);
    const QByteArray video = videoBytes(300 * 1024, 1);
    QVERIFY(writeTestFile(workPath("R1001@1.flv"), video));
    if (targetThere)
        QVERIFY(writeTestFile(videoPath("R1001@1.flv"), "other"));
    FakeOpenFileProbe probe;
    probe.setWritten(workPath("R1001@1.flv"), stillWritten);
    CopyFileThread thread(m_work->path(), videoDir(), &probe);
    thread.setCopier(
        [copy](const QString &from, const QString &to) {
            if (copy == "fails")
                return false;
            if (copy == "short")
                return writeTestFile(to, readTestFile(from).left(1000));
            return copyFileNoReplace(from, to);
        },
        renameFirst);
    thread.start();
    QVERIFY(thread.wait(kWaitMs));

    QCOMPARE(QFile::exists(workPath("R1001@1.flv")), !moved);
    if (moved) {
        QVERIFY(readTestFile(videoPath("R1001@1.flv")) == video);
    } else {
        QVERIFY(readTestFile(workPath("R1001@1.flv")) == video);
        QCOMPARE(readTestFile(videoPath("R1001@1.flv")), targetThere ? QByteArray("other") : "<missing>");
    }
}

void TestFileInforCommit::copyCutOffLeavesNothing_data()
{
    QTest::addColumn<bool>("videoArrived"); // a video waits in the working folder
    QTest::newRow("nothing to move") << false;
    QTest::newRow("a video to move") << true;
}

void TestFileInforCommit::copyCutOffLeavesNothing()
{
    QFETCH(bool, videoArrived);
    // What a copy to another disk leaves when the program is ended half way:
    // its source where it was, its part under the copy's hidden name.
    const QByteArray video = videoBytes(300 * 1024, 1);
    QVERIFY(writeTestFile(workPath("R1001@1.flv"), video));
    QVERIFY(writeTestFile(videoPath(".orbi-copy.k3Xq9Z"), video.left(4096)));
    QVERIFY(writeTestFile(videoPath(".kept"), "not a copy's"));
    if (!videoArrived)
        QVERIFY(QDir().rename(workPath("R1001@1.flv"), videoPath("R1001@1.flv")));

    auto commit = makeCommit();
    QSignalSpy announced(commit.get(), &FileInforCommit::sigStartCommitFile);
    QVERIFY(announced.wait(kWaitMs));
    QCOMPARE(QDir(m_videos->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({".kept", "R1001@1.flv"}));
    QVERIFY(readTestFile(videoPath("R1001@1.flv")) == video);
}

QTEST_GUILESS_MAIN(TestFileInforCommit)
#include "tst_fileinforcommit.moc"
