// A teacher's OrbiClient ended on each road a person or the desktop takes:
// the system's request in class and while it reconnects, and the close
// buttons in class and then in the lobby. Each end is whole: exit code 1,
// no crash dump; under a sanitizer build any heap fault on the way fails it.
#include "lessonclient.h"

#include <QDir>
#include <QtTest>

#include <memory>

#include <signal.h>

namespace {
const QPoint kClassCloseFromTopRight(-31, 15);
const QPoint kLobbyCloseFromTopRight(-36, 18);
const QPoint kEndClassFromCentre(69, 60);
const QColor kOrangeButton(255, 140, 46);
// Long enough in class for the lesson's own threads (signalling, media,
// reconnection) to be at work when the end comes.
constexpr int kTimeInClassMs = 3000;
} // namespace

class TestClientEnds : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void signalEndsTheClass_data();
    void signalEndsTheClass();
    void closeInClassThenInLobby();

private:
    void startAndJoin();
    void expectWholeEnd();
    QString m_runDir;
    BoundProcess m_services;
    std::unique_ptr<LessonClient> m_teacher;
};

void TestClientEnds::init()
{
    m_runDir = QStringLiteral(ORBI_RUN_DIR "/") + QString::fromLatin1(QTest::currentTestFunction());
    QDir(m_runDir).removeRecursively();
    QVERIFY(QDir().mkpath(m_runDir + QStringLiteral("/services")));
}

void TestClientEnds::cleanup()
{
    if (m_teacher && m_teacher->process().state() != QProcess::NotRunning) {
        m_teacher->process().kill();
        m_teacher->process().waitForFinished(10000);
    }
    m_teacher.reset();
    if (m_services.state() != QProcess::NotRunning) {
        m_services.kill();
        m_services.waitForFinished(10000);
    }
    if (!QTest::currentTestFailed())
        QDir(m_runDir).removeRecursively();
}

void TestClientEnds::startAndJoin()
{
    QString http;
    QString error;
    QVERIFY2(startLessonServices(m_services, m_runDir, {QStringLiteral("teacher")}, &http, &error), qPrintable(error));
    m_teacher = std::make_unique<LessonClient>(QStringLiteral("teacher"), m_runDir + QStringLiteral("/teacher"));
    QVERIFY2(m_teacher->start(&error), qPrintable(error));
    QVERIFY2(m_teacher->enterClass(), "Return on the device check opened no class window");
    QVERIFY2(m_teacher->waitForLog(QStringLiteral("#agora Login Success signal.")),
             "the class window never joined the class");
}

void TestClientEnds::expectWholeEnd()
{
    QCOMPARE(m_teacher->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_teacher->process().exitCode(), 1);
    QCOMPARE(m_teacher->crashDumps(), QStringList());
    // A sanitizer that finds a fault ends the program with its own exit code,
    // by default the one a whole end has; its report names it.
    const QString output = readText(m_runDir + QStringLiteral("/teacher/client.out"));
    for (const char *report : {"ERROR: AddressSanitizer", "runtime error:"})
        QVERIFY2(!output.contains(QLatin1String(report)), qPrintable(output.right(8000)));
}

void TestClientEnds::signalEndsTheClass_data()
{
    QTest::addColumn<bool>("servicesGone");
    QTest::newRow("in class") << false;
    QTest::newRow("while it reconnects") << true;
}

void TestClientEnds::signalEndsTheClass()
{
    QFETCH(bool, servicesGone);
    startAndJoin();
    if (QTest::currentTestFailed())
        return;
    if (servicesGone) {
        ::kill(pid_t(m_services.processId()), SIGKILL);
        QVERIFY(m_services.waitForFinished(20000));
        QVERIFY(m_teacher->waitForLog(QStringLiteral("the connection to the class is lost; reconnecting")));
    }
    QTest::qWait(kTimeInClassMs);
    QCOMPARE(m_teacher->terminate(), 1);
    expectWholeEnd();
}

void TestClientEnds::closeInClassThenInLobby()
{
    startAndJoin();
    if (QTest::currentTestFailed())
        return;
    QTest::qWait(kTimeInClassMs);
    const QRect window = m_teacher->windowRect();
    QVERIFY(m_teacher->click(window.topRight() + kClassCloseFromTopRight));
    QVERIFY(m_teacher->clickWhenShown(window.center() + kEndClassFromCentre, kOrangeButton));
    QVERIFY(m_teacher->waitForLog(QStringLiteral("#Destroy mainwindow.")));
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

QTEST_GUILESS_MAIN(TestClientEnds)
#include "tst_clientends.moc"
