#include "filecommittask.h"
#include "lessonservices.h"
#include "servicetestkit.h"
#include "testdatahome.h"
#include "testfiles.h"
#include "videotestkit.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(HttpReply)

namespace {

const QString kAdmin = QStringLiteral("/durazud/service_admin_platform/");
const QString kRoom = QStringLiteral("R1001");
constexpr qint64 kMiB = 1024 * 1024;
constexpr int kTickMs = 10;
constexpr int kWaitMs = 60000;

HttpReply envelope(const QByteArray &text)
{
    return HttpReply::json(text);
}

} // namespace

class TestFileCommitTask : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void uploadsInPiecesEachAfterAnOffsetQuery();
    void videoTheServiceHoldsIsFinishedWithoutBytes();
    void stoppedMidPieceResumesWithEachFilesOwnBytes();
    void pieceAnsweredAfterARestartCountsForNothing();
    void badAnswerCostsOneRetry_data();
    void badAnswerCostsOneRetry();
    void offsetBeyondTwoGiBOnASparseFile();

private:
    QString videoPath(const QString &name) const { return m_videos->filePath(name); }
    QString videoDir() const { return m_videos->path() + QLatin1Char('/'); }
    QByteArray storedBytes(const QString &name) const
    {
        return readTestFile(m_data->filePath(QStringLiteral("videos/%1/%2").arg(kRoom, name)));
    }

    TestDataHome m_home;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<QTemporaryDir> m_videos;
    std::unique_ptr<LessonServices> m_services;
};

void TestFileCommitTask::initTestCase()
{
    QVERIFY(m_home.isValid());
}

void TestFileCommitTask::init()
{
    m_data = std::make_unique<QTemporaryDir>();
    m_videos = std::make_unique<QTemporaryDir>();
    QString error;
    m_services = startForClient(m_data->path(), &error);
    QVERIFY2(m_services, qPrintable(error));
}

void TestFileCommitTask::cleanup()
{
    m_services.reset();
}

void TestFileCommitTask::uploadsInPiecesEachAfterAnOffsetQuery()
{
    const QString name = QStringLiteral("R1001@2024_01_02_10_00_00.flv");
    const QByteArray video = videoBytes(25 * kMiB, 1);
    QVERIFY(writeTestFile(videoPath(name), video));
    FileCommitTask queue(nullptr, kTickMs);
    QSignalSpy progress(&queue, &FileCommitTask::sigShowSpeed);
    queue.addTask(kRoom, name, videoDir());
    queue.addTask(kRoom, name, videoDir());
    queue.addTask(kRoom, QStringLiteral("R1001@missing.flv"), videoDir());
    QCOMPARE(queue.tasks().size(), size_t(1));
    QVERIFY(!queue.getCommiteStateByName(name));
    QVERIFY(!queue.getCommiteStateByName(QStringLiteral("R1001@other.flv")));

    queue.startTask(kTickMs);
    QTRY_VERIFY_WITH_TIMEOUT(queue.getCommiteStateByName(name), kWaitMs);

    QCOMPARE(
        courseVideoRequests(*m_services),
        QStringList({"query " + name, "piece " + name + " 0+10485760", "query " + name,
                     "piece " + name + " 10485760+10485760", "query " + name, "piece " + name + " 20971520+5242880"}));
    QVERIFY(storedBytes(name) == video);
    QVERIFY(!QFile::exists(videoPath(name)));
    // Progress only grows, and reaches the total only once the service has confirmed.
    qint64 last = 0;
    int atTotal = 0;
    for (const QList<QVariant> &signal : progress) {
        QCOMPARE(signal[0].toString(), name);
        QCOMPARE(signal[2].toLongLong(), video.size());
        QVERIFY(signal[1].toLongLong() >= last);
        last = signal[1].toLongLong();
        atTotal += last == video.size();
    }
    QCOMPARE(last, video.size());
    QCOMPARE(atTotal, 2); // the confirmed piece, then the deleted file
}

void TestFileCommitTask::videoTheServiceHoldsIsFinishedWithoutBytes()
{
    const QString first = QStringLiteral("R1001@1.flv");
    const QString held = QStringLiteral("R1001@2.flv");
    QVERIFY(writeTestFile(videoPath(first), videoBytes(kMiB, 1)));
    QVERIFY(writeTestFile(videoPath(held), videoBytes(300 * 1024, 2)));
    QVERIFY(m_services->holdCourseVideo(kRoom, held, 300 * 1024));
    FileCommitTask queue(nullptr, kTickMs);
    QSignalSpy progress(&queue, &FileCommitTask::sigShowSpeed);
    queue.addTask(kRoom, first, videoDir());
    queue.addTask(kRoom, held, videoDir());
    queue.startTask(kTickMs);
    QTRY_VERIFY_WITH_TIMEOUT(queue.getCommiteStateByName(held), kWaitMs);

    QVERIFY(queue.getCommiteStateByName(first));
    QCOMPARE(courseVideoRequests(*m_services),
             QStringList({"query " + first, "piece " + first + " 0+1048576", "query " + held}));
    QVERIFY(!QFile::exists(videoPath(held)));
    QCOMPARE(progress.last(), QVariantList({held, qint64(300 * 1024), qint64(300 * 1024)}));
}

void TestFileCommitTask::stoppedMidPieceResumesWithEachFilesOwnBytes()
{
    const QString a = QStringLiteral("R1001@a.flv");
    const QString b = QStringLiteral("R1001@b.flv");
    const QByteArray aBytes = videoBytes(15 * kMiB, 1);
    const QByteArray bBytes = videoBytes(12 * kMiB, 2);
    QVERIFY(writeTestFile(videoPath(a), aBytes) && writeTestFile(videoPath(b), bBytes));
    FileCommitTask queue(nullptr, kTickMs);
    QSignalSpy states(&queue, &FileCommitTask::sigTaskState);
    QSignalSpy retries(&queue, &FileCommitTask::sigRetry);
    QSignalSpy stops(&queue, &FileCommitTask::sigStop);
    queue.addTask(kRoom, a, videoDir());
    queue.addTask(kRoom, b, videoDir());

    // Stop while a's first piece is on its way; the piece still arrives.
    bool stopped = false;
    connect(&queue, &FileCommitTask::sigShowSpeed, &queue, [&](const QString &, qint64 offset) {
        if (!stopped && offset > 0) {
            stopped = true;
            queue.stopTask();
        }
    });
    queue.startTask(kTickMs);
    QTRY_VERIFY_WITH_TIMEOUT(stopped, kWaitMs);
    QCOMPARE(stops.last(), QVariantList({true}));
    // a's next six offset queries fail: it is given up for now, and b goes
    // next while a's file was the one last opened.
    QList<HttpReply> failures;
    for (int i = 0; i < 6; ++i)
        failures << envelope(R"({"code":102,"message":"busy"})");
    m_services->queueReplies(kAdmin + "queryCourseVideoInfo", failures);
    queue.startTask(kTickMs);
    QTRY_VERIFY_WITH_TIMEOUT(queue.getCommiteStateByName(b), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(retries.count() >= 3, kWaitMs);
    QCOMPARE(states.count(), 1);
    QCOMPARE(states.first(), QVariantList({a, false}));

    queue.retryTask(a);
    QTRY_VERIFY_WITH_TIMEOUT(queue.getCommiteStateByName(a), kWaitMs);
    QCOMPARE(states.count(), 1);
    QVERIFY(storedBytes(a) == aBytes);
    QVERIFY(storedBytes(b) == bBytes);
    QCOMPARE(courseVideoRequests(*m_services).filter("piece"),
             QStringList({"piece " + a + " 0+10485760", "piece " + b + " 0+10485760",
                          "piece " + b + " 10485760+2097152", "piece " + a + " 10485760+5242880"}));
}

void TestFileCommitTask::pieceAnsweredAfterARestartCountsForNothing()
{
    // One piece: had its answer counted, the file would be taken as done with
    // no question to the service.
    const QString name = QStringLiteral("R1001@one.flv");
    const QByteArray bytes = videoBytes(kMiB, 3);
    QVERIFY(writeTestFile(videoPath(name), bytes));
    FileCommitTask queue(nullptr, kTickMs);
    queue.addTask(kRoom, name, videoDir());
    // Stopped and started again while the piece is on its way.
    bool restarted = false;
    connect(&queue, &FileCommitTask::sigShowSpeed, &queue, [&](const QString &, qint64 offset) {
        if (!restarted && offset > 0) {
            restarted = true;
            queue.stopTask();
            queue.startTask(kTickMs);
        }
    });
    queue.startTask(kTickMs);
    QTRY_VERIFY_WITH_TIMEOUT(queue.getCommiteStateByName(name), kWaitMs);
    QVERIFY(restarted);
    // The new run asked the service what it holds.
    QCOMPARE(courseVideoRequests(*m_services),
             QStringList({"query " + name, "piece " + name + " 0+1048576", "query " + name}));
    QVERIFY(storedBytes(name) == bytes);
}

void TestFileCommitTask::badAnswerCostsOneRetry_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<HttpReply>("reply");
    QTest::newRow("empty array") << "queryCourseVideoInfo" << envelope(R"({"code":100,"data":[]})");
    QTest::newRow("no offset") << "queryCourseVideoInfo" << envelope(R"({"code":100,"data":[{"name":"x"}]})");
    QTest::newRow("negative offset") << "queryCourseVideoInfo" << envelope(R"({"code":100,"data":[{"offset":-5}]})");
    QTest::newRow("offset past the file's end")
        << "queryCourseVideoInfo" << envelope(R"({"code":100,"data":[{"offset":1048580}]})");
    QTest::newRow("object, not array") << "queryCourseVideoInfo" << envelope(R"({"code":100,"data":{"offset":0}})");
    QTest::newRow("query refused") << "queryCourseVideoInfo" << envelope(R"({"code":102})");
    QTest::newRow("query server error") << "queryCourseVideoInfo" << HttpReply::text(500, "down");
    QTest::newRow("piece refused") << "uploadCourseVideo" << envelope(R"({"code":102})");
    QTest::newRow("piece server error") << "uploadCourseVideo" << HttpReply::text(500, "down");
}

void TestFileCommitTask::badAnswerCostsOneRetry()
{
    QFETCH(QString, operation);
    QFETCH(HttpReply, reply);
    const QString name = QStringLiteral("R1001@1.flv");
    const QByteArray video = videoBytes(kMiB + 3, 3);
    QVERIFY(writeTestFile(videoPath(name), video));
    m_services->queueReplies(kAdmin + operation, {reply});
    FileCommitTask queue(nullptr, kTickMs);
    QSignalSpy states(&queue, &FileCommitTask::sigTaskState);
    queue.addTask(kRoom, name, videoDir());
    queue.startTask(kTickMs);
    QTRY_VERIFY_WITH_TIMEOUT(queue.getCommiteStateByName(name), kWaitMs);
    QCOMPARE(queue.tasks().front()->retriesLeft, CommitTaskInfo::kRetryBudget - 1);
    QCOMPARE(states.count(), 0);
    QVERIFY(storedBytes(name) == video);
}

void TestFileCommitTask::offsetBeyondTwoGiBOnASparseFile()
{
    const QString name = QStringLiteral("R1001@long.flv");
    const qint64 size = (qint64(1) << 31) + 3 * kMiB;
    const qint64 held = (qint64(1) << 31) + kMiB + 7;
    const QByteArray tail = videoBytes(size - held, 4);
    {
        QFile file(videoPath(name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(held) && file.seek(held));
        QCOMPARE(file.write(tail), qint64(tail.size()));
    }
    QVERIFY(m_services->holdCourseVideo(kRoom, name, held));
    FileCommitTask queue(nullptr, kTickMs);
    queue.addTask(kRoom, name, videoDir());
    queue.startTask(kTickMs);
    QTRY_VERIFY_WITH_TIMEOUT(queue.getCommiteStateByName(name), kWaitMs);

    QCOMPARE(courseVideoRequests(*m_services),
             QStringList({"query " + name, QStringLiteral("piece %1 %2+%3").arg(name).arg(held).arg(size - held)}));
    QFile stored(m_data->filePath(QStringLiteral("videos/%1/%2").arg(kRoom, name)));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.size(), size);
    QVERIFY(stored.seek(held));
    QVERIFY(stored.readAll() == tail);
    QVERIFY(!QFile::exists(videoPath(name)));
}

QTEST_GUILESS_MAIN(TestFileCommitTask)
#include "tst_filecommittask.moc"
