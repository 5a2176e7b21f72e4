// A teacher's OrbiClient in class that is ended from outside: by the system's
// request while the lesson services are gone (the reconnect screen is up), as
// from run.sh's clean-up or the desktop session, or by its X server going
// away. Either way it ends at once, with no question on the screen, no crash
// dump and the exit code of a normal end.
#include "lessonclient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

#include <memory>

#include <signal.h>

class TestClassTermination : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void endsInClassWithTheServicesGone();
    void endsInClassWhenItsDisplayGoesAway();

private:
    // Starts the services and a teacher's client.
    void startTeacher();
    // Takes the teacher from the device check into class.
    void joinClass();

    QString m_runDir;
    BoundProcess m_services;
    std::unique_ptr<LessonClient> m_teacher;
};

void TestClassTermination::init()
{
    m_runDir = QStringLiteral(ORBI_RUN_DIR "/") + QString::fromLatin1(QTest::currentTestFunction());
    QDir(m_runDir).removeRecursively();
    QVERIFY(QDir().mkpath(m_runDir + QStringLiteral("/services")));
}

void TestClassTermination::cleanup()
{
    stopLesson(m_services, {m_teacher.get()});
    m_teacher.reset();
    if (!QTest::currentTestFailed())
        QDir(m_runDir).removeRecursively();
    else
        qWarning().noquote() << "the run's folders are kept in" << m_runDir;
}

void TestClassTermination::startTeacher()
{
    QString http;
    QString error;
    QVERIFY2(startLessonServices(m_services, m_runDir, {QStringLiteral("teacher")}, &http, &error), qPrintable(error));
    m_teacher = std::make_unique<LessonClient>(QStringLiteral("teacher"), m_runDir + QStringLiteral("/teacher"));
    QVERIFY2(m_teacher->start(&error), qPrintable(error));
}

void TestClassTermination::joinClass()
{
    QVERIFY2(m_teacher->enterClass(), "Return on the device check opened no class window");
    QVERIFY2(m_teacher->waitForLog(QStringLiteral("#agora Login Success signal.")),
             "the class window never joined the class");
}

void TestClassTermination::endsInClassWithTheServicesGone()
{
    startTeacher();
    if (QTest::currentTestFailed())
        return;
    // What a person sees at the device check, for a person to look at.
    QVERIFY(m_teacher->waitForLog(QStringLiteral("#AVSettingWidget show.")));
    QDir().mkpath(QStringLiteral(ORBI_SCREENSHOT_DIR));
    QTest::qWait(1500);
    m_teacher->screenshot(QStringLiteral(ORBI_SCREENSHOT_DIR "/device_check.png"));
    joinClass();
    if (QTest::currentTestFailed())
        return;

    ::kill(pid_t(m_services.processId()), SIGKILL);
    QVERIFY(m_services.waitForFinished(20000));
    QVERIFY2(m_teacher->waitForLog(QStringLiteral("the connection to the class is lost; reconnecting")),
             "the client never noticed that the services went away");
    m_teacher->screenshot(QStringLiteral(ORBI_SCREENSHOT_DIR "/class_reconnecting.png"));

    QElapsedTimer clock;
    clock.start();
    QCOMPARE(m_teacher->terminate(15000), 1);
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QStringLiteral("the client took %1 ms to end").arg(clock.elapsed())));
    QVERIFY(m_teacher->logText().contains(QStringLiteral("end requested by signal %1").arg(SIGTERM)));
    QCOMPARE(m_teacher->crashDumps(), QStringList());
}

void TestClassTermination::endsInClassWhenItsDisplayGoesAway()
{
    startTeacher();
    if (QTest::currentTestFailed())
        return;
    joinClass();
    if (QTest::currentTestFailed())
        return;

    m_teacher->screen().stop();
    BoundProcess &client = m_teacher->process();
    QVERIFY2(client.waitForFinished(30000), "the client outlived its display");
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 1);
    QCOMPARE(m_teacher->crashDumps(), QStringList());
    QVERIFY(m_teacher->logText().contains(QStringLiteral("the program ends inside its event loop")));
}

QTEST_GUILESS_MAIN(TestClassTermination)
#include "tst_classtermination.moc"
