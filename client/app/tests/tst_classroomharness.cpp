/*
 * Runs the classroom harness as a child process on the offscreen platform, writes one command per
 * line to its standard input and checks the lines it prints in answer. The local services and the
 * settings file that points at them are made once and shared by the tests. launch() starts a
 * process and empties the output buffer that waitFor() consumes, so one harness is read at a time
 * and its answers have to be asked for in the order they are printed.
 */
#include "lessonservices.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The classroom harness opens a teacher's window against the local lesson
// services, as the lobby does after a room entry, and answers its commands.
class TestClassroomHarness : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void teacherWindow();
    void badArgumentsAreRefused();

private:
    std::unique_ptr<QProcess> launch(const QStringList &arguments);
    // The next line of the harness that starts with prefix; earlier lines
    // are skipped. Empty when none comes in time.
    QString waitFor(QProcess &harness, const QString &prefix, int timeoutMs = 30000);

    QTemporaryDir m_dir;
    // Declared after m_dir, so it is destroyed before the temporary folder that holds its data is
    // removed.
    std::unique_ptr<LessonServices> m_services;
    QString m_settings;
    // Output read but not yet cut into lines; lines after a match and a half-received last line
    // stay here for the next waitFor().
    QByteArray m_pending;
};

void TestClassroomHarness::initTestCase()
{
    QVERIFY(m_dir.isValid());
    LessonServices::Options options;
    options.dataDir = m_dir.filePath("services");
    m_services = std::make_unique<LessonServices>(options);
    QString error;
    QVERIFY2(m_services->startOnThread(&error), qPrintable(error));
    m_settings = m_dir.filePath("client-settings.ini");
    QVERIFY2(m_services->writeClientSettings(m_settings, &error), qPrintable(error));
}

void TestClassroomHarness::cleanupTestCase()
{
    m_services->stop();
}

std::unique_ptr<QProcess> TestClassroomHarness::launch(const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Keeps what the harness stores out of the user's own data folder.
    environment.insert("XDG_DATA_HOME", m_dir.filePath("data"));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    auto harness = std::make_unique<QProcess>();
    harness->setProcessEnvironment(environment);
    harness->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    harness->start(QStringLiteral(CLASSROOM_HARNESS), arguments);
    m_pending.clear();
    return harness;
}

// Goes through the buffered lines first and reads more only when none matches, in slices of at
// most 200 ms so that an exit or the timeout is noticed soon.
QString TestClassroomHarness::waitFor(QProcess &harness, const QString &prefix, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        int end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_pending.left(end));
            m_pending.remove(0, end + 1);
            qInfo().noquote() << "harness:" << line;
            if (line.startsWith(prefix))
                return line;
        }
        const qint64 left = timeoutMs - clock.elapsed();
        // A harness that has exited is still read while bytes are left, since its last line may
        // come just before the exit, as "error usage" does.
        if (left <= 0 || (harness.state() == QProcess::NotRunning && harness.bytesAvailable() == 0))
            return QString();
        harness.waitForReadyRead(int(qMin<qint64>(left, 200)));
        m_pending += harness.readAllStandardOutput();
    }
}

void TestClassroomHarness::teacherWindow()
{
    auto harness = launch({"--role", "teacher", "--user", "teacher01@orbi.example", "--login", "teacher01", "--room",
                           "R1001", "--settings", m_settings});
    QVERIFY(!waitFor(*harness, "ready").isEmpty());

    // The class status brings the check-in; the lesson starts in five minutes,
    // so the card opens for it on its own.
    harness->write("status\n");
    QCOMPARE(waitFor(*harness, "class status"), QStringLiteral("class status 0"));
    QCOMPARE(waitFor(*harness, "pushcard"), QStringLiteral("pushcard 0"));
    QVERIFY(waitFor(*harness, "popup PushCardWidget").contains(QStringLiteral("开始上课要打卡哟！！")));

    QTest::qWait(1000); // the card's fade-in
    const QString shot = m_dir.filePath("teacher.png");
    harness->write(("shot " + shot + "\n").toUtf8());
    QCOMPARE(waitFor(*harness, "shot"), "shot " + shot);
    const QImage image(shot);
    QCOMPARE(image.size(), QSize(1280, 800));
    QDir().mkpath(ORBI_SCREENSHOT_DIR);
    // QFile::copy() refuses to overwrite, so the picture of an earlier run has to go first.
    QFile::remove(ORBI_SCREENSHOT_DIR "/classroom_harness_teacher.png");
    QVERIFY(QFile::copy(shot, ORBI_SCREENSHOT_DIR "/classroom_harness_teacher.png"));

    // Checking in through the card's own button.
    harness->write("click PushCardWidget/btnPushCard\n");
    QCOMPARE(waitFor(*harness, "pushcard"), QStringLiteral("pushcard 2"));

    // An unknown widget costs an error line but not the harness: the close that follows is still
    // obeyed.
    harness->write("click nothing-here\n");
    QCOMPARE(waitFor(*harness, "error"), QStringLiteral("error no widget nothing-here"));

    harness->write("close\n");
    QVERIFY(!waitFor(*harness, "closed").isEmpty());
    QVERIFY(harness->waitForFinished(10000));
    QCOMPARE(harness->exitCode(), 0);
}

void TestClassroomHarness::badArgumentsAreRefused()
{
    // The role "guest" is neither of the two the harness plays, so it prints its usage error and
    // exits with 2 instead of opening a window.
    auto harness = launch({"--role", "guest", "--user", "u", "--room", "R1001", "--settings", m_settings});
    QVERIFY(waitFor(*harness, "error usage").startsWith("error usage"));
    QVERIFY(harness->waitForFinished(10000));
    QCOMPARE(harness->exitCode(), 2);
}

QTEST_GUILESS_MAIN(TestClassroomHarness)
#include "tst_classroomharness.moc"
