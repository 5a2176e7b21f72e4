// A teacher's OrbiClient in class that is ended: by the system's request in
// class and while the lesson services are gone (the reconnect screen is up),
// as from run.sh's clean-up or the desktop session, by its X server going
// away, or by a person with the close buttons in class and then in the lobby.
// Every way it ends whole: no crash dump, no sanitizer report in a sanitizer
// build, and the exit code of a normal end; and asked to end, or left without
// its display, it goes its way to its end without a halt, as its log shows.
#include "lessonclient.h"

#include <QDir>
#include <QtTest>

#include <memory>

#include <signal.h>

namespace {
// Long enough in class for the lesson's own threads (signalling, media) to be
// at work when the end comes.
constexpr int kTimeInClassMs = 3000;
// The longest step of a client's way to its end. A busy machine slows each
// step down a little; a client that waits on something, or goes on as if
// nothing had happened, makes one step as long as that lasts.
constexpr qint64 kLongestStepMs = 10000;
// The way of an end the system asked for, in the client's log.
const QStringList kRequestedEnd {QStringLiteral("#end requested by signal %1; closing the windows").arg(SIGTERM),
                                 QStringLiteral("#the event loop has ended; shutting down"),
                                 QStringLiteral("#the shutdown is done; the program ends with exit code 1")};
} // namespace

class TestClassTermination : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void endsInClassBySignal();
    void endsInClassWithTheServicesGone();
    void endsInClassWhenItsDisplayGoesAway();
    void endsByCloseInClassThenInLobby();

private:
    // Starts the services and a teacher's client.
    void startTeacher();
    // Takes the teacher from the device check into class.
    void joinClass();
    void startInClass();
    // The client has ended as a normal end does, with nothing reported.
    void expectWholeEnd();
    // The client went from then through the lines of its log to its end
    // (now) in steps none longer than kLongestStepMs.
    void expectSteadyWay(const QDateTime &from, const QStringList &way);

    QString m_runDir;
    BoundProcess m_services;
    std::unique_ptr<LessonClient> m_teacher;
};

void TestClassTermination::init()
{
    QString error;
    m_runDir = makeRunFolder(QString::fromLatin1(QTest::currentTestFunction()), &error);
    QVERIFY2(!m_runDir.isEmpty(), qPrintable(error));
    QVERIFY(QDir().mkpath(m_runDir + QStringLiteral("/services")));
}

void TestClassTermination::cleanup()
{
    endLessonRun(m_services, {&m_teacher}, m_runDir, QTest::currentTestFailed());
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

void TestClassTermination::startInClass()
{
    startTeacher();
    if (!QTest::currentTestFailed())
        joinClass();
}

void TestClassTermination::expectWholeEnd()
{
    QCOMPARE(m_teacher->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_teacher->process().exitCode(), 1);
    QCOMPARE(m_teacher->crashDumps(), QStringList());
    // A sanitizer that finds a fault ends the program with its own exit code,
    // by default the one a normal end has; its report names it.
    const QString output = readText(m_teacher->outputFile());
    for (const char *report : {"ERROR: AddressSanitizer", "runtime error:"})
        QVERIFY2(!output.contains(QLatin1String(report)), qPrintable(output.right(8000)));
}

void TestClassTermination::expectSteadyWay(const QDateTime &from, const QStringList &way)
{
    const QDateTime endedAt = QDateTime::currentDateTime();
    const QString log = m_teacher->logText();
    const QString missing = missingOrOutOfOrder(log, way);
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("missing or out of order: ") + missing));
    const qint64 stepMs = longestStepMs(log, from, way, endedAt);
    // Every line of the way is there, in order: a time that cannot be read
    // (a log whose line prefix changed) would leave the way unmeasured.
    QVERIFY2(stepMs >= 0,
             qPrintable(QStringLiteral("the times of the way's lines (%1) cannot be read from the log:\n%2")
                            .arg(way.join(QStringLiteral(", ")), log.right(3000))));
    QVERIFY2(stepMs < kLongestStepMs,
             qPrintable(QStringLiteral("a step of %1 ms on the way from %2 (%3) to the end at %4; the log's end:\n%5")
                            .arg(stepMs)
                            .arg(from.toString(Qt::ISODateWithMs), way.join(QStringLiteral(", ")),
                                 endedAt.toString(Qt::ISODateWithMs), log.right(6000))));
}

void TestClassTermination::endsInClassBySignal()
{
    startInClass();
    if (QTest::currentTestFailed())
        return;
    QTest::qWait(kTimeInClassMs);
    const QDateTime askedAt = QDateTime::currentDateTime();
    QCOMPARE(m_teacher->terminate(), 1);
    expectSteadyWay(askedAt, kRequestedEnd);
    expectWholeEnd();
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
    QVERIFY2(m_teacher->waitForLog(kLost), "the client never noticed that the services went away");
    m_teacher->screenshot(QStringLiteral(ORBI_SCREENSHOT_DIR "/class_reconnecting.png"));

    const QDateTime askedAt = QDateTime::currentDateTime();
    QCOMPARE(m_teacher->terminate(), 1);
    // Its end was not held up by the services it waits for: it went its way
    // to the end of its own shutdown, however a busy machine slowed it.
    expectSteadyWay(askedAt, kRequestedEnd);
    expectWholeEnd();
}

void TestClassTermination::endsInClassWhenItsDisplayGoesAway()
{
    startInClass();
    if (QTest::currentTestFailed())
        return;

    m_teacher->screen().stop();
    const QDateTime goneAt = QDateTime::currentDateTime();
    QVERIFY2(m_teacher->waitForEnd(), "the client outlived its display");
    expectSteadyWay(goneAt, {QStringLiteral("the program ends inside its event loop")});
    expectWholeEnd();
}

void TestClassTermination::endsByCloseInClassThenInLobby()
{
    startInClass();
    if (QTest::currentTestFailed())
        return;
    QTest::qWait(kTimeInClassMs);
    const QRect window = m_teacher->windowRect();
    QVERIFY(m_teacher->click(window.topRight() + kClassCloseFromTopRight));
    QVERIFY(m_teacher->clickWhenShown(window.center() + kEndClassFromCentre, kOrangeButton));
    QVERIFY(m_teacher->waitForLog(QStringLiteral("#Destroy mainwindow.")));
    // With the end still on its way the lobby's close would ask first.
    QVERIFY(m_teacher->waitForLog(QStringLiteral("#request class over succeed.")));
    QString lobbyId;
    QRect lobby;
    QVERIFY(waitUntil([&] { return m_teacher->window(&lobbyId, &lobby) && lobby != window; }));
    // The lobby's title bar takes clicks once it is drawn; until then a click
    // goes nowhere, so it is repeated until the client ends.
    QVERIFY2(waitUntil([&] {
                 if (m_teacher->process().state() == QProcess::NotRunning)
                     return true;
                 m_teacher->click(lobby.topRight() + kLobbyCloseFromTopRight);
                 return m_teacher->process().waitForFinished(5000);
             }),
             "the lobby's close button did not end the client");
    expectWholeEnd();
}

QTEST_GUILESS_MAIN(TestClassTermination)
#include "tst_classtermination.moc"
